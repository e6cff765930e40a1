// The DLL check: whether a program will start from its launcher's directories, by the loader model.
#include "launcher/dll_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "loader/api_sets.h"
#include "loader/dll_search.h"
#include "loader/dlls.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/paths.h"
#include "support/strings.h"

namespace {

// The line of the checker's own errors, as diagnostic lines name one.
constexpr int line_check_refused = 1;

constexpr char usage[] =
    "usage: quenlo-dll-check [--warn] [--dir DIR]... [--dir-list FILE] [--launcher-dir DIR] "
    "[--holder NAME=TEXT]... [--holders FILE] [--system-dlls FILE] [--stamp FILE] PROGRAM";

// A DLL's name and what to say of where it is, given by --holder or a holders file.
struct holder {
  const char* name;
  const char* text;
};

// What the command line asks.
struct check_request {
  bool warn;
  char* directories;  // each followed by ";", as a launcher puts them in front of PATH
  list<holder> holders;
  // The lines of the list of the DLLs that Windows provides, when it is given.
  list<const char*> system_dlls;
  const char* program;
  const char* stamp;  // written when the check passes, for a build to know that it ran
};

// The request whose system_provides is asked: the walk's hook takes a name alone.
const check_request* current_request;

// True when the first `length` bytes of `a` and `b` are alike, the case of letters aside.
bool same_prefix(const char* a, const char* b, std::size_t length) {
  for (std::size_t n = 0; n < length; ++n) {
    if (ascii_lower(a[n]) != ascii_lower(b[n])) return false;
  }
  return true;
}

// The part of a name that is compared: of an API set what Windows 10's schema compares, of any
// other name the whole. Its length.
std::size_t compared_length(const char* name) {
  return is_api_set(name) ? api_set_stem_length(name) : std::strlen(name);
}

bool listed_as_the_systems(const char* name) {
  std::size_t length = compared_length(name);
  for (std::size_t n = 0; n < current_request->system_dlls.count; ++n) {
    const char* listed = current_request->system_dlls.items[n];
    if (compared_length(listed) == length && same_prefix(listed, name, length)) return true;
  }
  return false;
}

// The lines of the file at `path`, which stays mapped as long as the process: each line copied,
// without its line end; blank lines and those that begin with "#" left out. Fatal when the file
// cannot be read.
list<char*> read_lines(const char* path, const char* what) {
  std::size_t size = 0;
  const unsigned char* bytes = platform_map_file(path, &size);
  list<char*> lines = {};
  if (bytes == nullptr) {
    if (is_regular_file(path)) return lines;  // empty
    fatal_error(line_check_refused, "couldn't read the %s %s", what, path);
  }
  const char* text = reinterpret_cast<const char*>(bytes);
  for (std::size_t at = 0; at < size;) {
    std::size_t end = at;
    while (end < size && text[end] != '\n') ++end;
    std::size_t length = end - at;
    if (length > 0 && text[at + length - 1] == '\r') --length;
    if (length > 0 && text[at] != '#') lines.add(copy_text(text + at, length));
    at = end + 1;
  }
  platform_unmap_file(bytes, size);
  return lines;
}

// "NAME=TEXT" (or NAME and TEXT separated by a tab, as a holders file has them) as a holder;
// false for a line with neither.
bool read_holder(char* line, holder* read) {
  char* separator = std::strchr(line, '\t');
  if (separator == nullptr) separator = std::strchr(line, '=');
  if (separator == nullptr || separator == line) return false;
  *separator = '\0';
  *read = {line, separator + 1};
  return true;
}

// Adds `directory` to the request's, after those before it.
void add_directory(check_request* request, const char* directory) {
  if (std::strchr(directory, ';') != nullptr || *directory == '\0') {
    fatal_error(line_check_refused, "'%s' is no directory of a launcher: PATH takes none with ';'",
                directory);
  }
  char* entry = format_text("%s;", directory);
  char* more = join_strings(request->directories, entry, join_at::end);
  std::free(entry);
  std::free(request->directories);
  request->directories = more;
}

const char* option_value(int argc, char** argv, int* at) {
  if (*at + 1 >= argc) fatal_error(line_check_refused, "%s needs a value; %s", argv[*at], usage);
  return argv[++*at];
}

check_request read_request(int argc, char** argv) {
  check_request request = {};
  request.directories = copy_string("");
  const char* launcher_directory = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--warn") == 0) {
      request.warn = true;
    } else if (std::strcmp(argument, "--dir") == 0) {
      add_directory(&request, option_value(argc, argv, &i));
    } else if (std::strcmp(argument, "--dir-list") == 0) {
      list<char*> lines = read_lines(option_value(argc, argv, &i), "list of directories");
      for (std::size_t n = 0; n < lines.count; ++n) {
        add_directory(&request, lines.items[n]);
        std::free(lines.items[n]);
      }
      std::free(lines.items);
    } else if (std::strcmp(argument, "--stamp") == 0) {
      request.stamp = option_value(argc, argv, &i);
    } else if (std::strcmp(argument, "--launcher-dir") == 0) {
      launcher_directory = option_value(argc, argv, &i);
    } else if (std::strcmp(argument, "--holder") == 0) {
      char* given = copy_string(option_value(argc, argv, &i));
      holder read = {};
      if (!read_holder(given, &read)) {
        fatal_error(line_check_refused, "--holder '%s' is not NAME=TEXT", given);
      }
      request.holders.add(read);
    } else if (std::strcmp(argument, "--holders") == 0) {
      list<char*> lines = read_lines(option_value(argc, argv, &i), "holders file");
      for (std::size_t n = 0; n < lines.count; ++n) {
        holder read = {};
        if (read_holder(lines.items[n], &read)) request.holders.add(read);
      }
      std::free(lines.items);
    } else if (std::strcmp(argument, "--system-dlls") == 0) {
      list<char*> lines = read_lines(option_value(argc, argv, &i), "list of system DLLs");
      for (std::size_t n = 0; n < lines.count; ++n) request.system_dlls.add(lines.items[n]);
      std::free(lines.items);
      // A list of none is a list all the same: then Windows provides nothing.
      if (request.system_dlls.count == 0) request.system_dlls.add("");
    } else if (argument[0] == '-' && argument[1] == '-') {
      fatal_error(line_check_refused, "unrecognized option '%s'; %s", argument, usage);
    } else if (request.program == nullptr) {
      request.program = argument;
    } else {
      fatal_error(line_check_refused, "one program at a time, not '%s' too; %s", argument, usage);
    }
  }
  if (request.program == nullptr) fatal_error(line_check_refused, "no program; %s", usage);
  if (launcher_directory != nullptr) {
    // Taken from the launcher's directory as the launcher takes them: "../lib" beside it.
    char* base = format_text("%s/", launcher_directory);
    char* resolved = resolve_relative_entries(request.directories, base);
    std::free(base);
    std::free(request.directories);
    request.directories = resolved;
  }
  return request;
}

// `text` with each control character as "\xHH". A fresh string.
char* escaped(const char* text) {
  char* shown = static_cast<char*>(alloc_or_die(4 * std::strlen(text) + 1));
  char* out = shown;
  for (; *text != '\0'; ++text) {
    if (is_control(*text)) {
      out = put_escaped(out, *text);
    } else {
      *out++ = *text;
    }
  }
  *out = '\0';
  return shown;
}

// A text grows by a piece (taken) at a time, in a block that doubles as it fills: a text joined
// anew for each piece costs the square of its length, minutes for the lines of a program of
// some hundred thousand imports.
void add(list<char>* text, char* piece) {
  for (const char* c = piece; *c != '\0'; ++c) text->add(*c);
  std::free(piece);
}

// The text that grew, as a string; null when nothing was added.
char* finished(list<char>* text) {
  if (text->count == 0) return nullptr;
  text->add('\0');
  return text->items;
}

// The entries of a directory list (";" after each) as they are shown, "; " between them.
char* shown_list(const char* directories) {
  list<char> shown = {};
  for (const char *entry = directories, *end; *entry != '\0'; entry = next_list_entry(end)) {
    end = list_entry_end(entry);
    char* directory = copy_text(entry, static_cast<std::size_t>(end - entry));
    char* path = shown_path(directory);
    add(&shown, format_text("%s%s", shown.count > 0 ? "; " : "", path));
    std::free(path);
    std::free(directory);
  }
  char* text = finished(&shown);
  return text != nullptr ? text : copy_string("");
}

const char* holder_of(const check_request& request, const char* name) {
  for (std::size_t n = 0; n < request.holders.count; ++n) {
    if (same_name(request.holders.items[n].name, last_path_component(name))) {
      return request.holders.items[n].text;
    }
  }
  return nullptr;
}

// The lines of what keeps the walk's program from starting: each DLL that will not load, with
// its importers and who holds it, and each entry point that is missing; null when nothing does.
char* problems(const walk& w, const dll_notes& notes, const check_request& request,
               std::size_t* count) {
  list<char> lines = {};
  *count = 0;
  const dll& program = w.dlls.items[0];
  if (!usable(program)) {
    ++*count;
    char* path = shown_path(request.program);
    add(&lines, program.path != nullptr
                    ? format_text("  %s is unreadable: %s\n", path, program.image.refusal)
                    : format_text("  %s is not found\n", path));
    std::free(path);
    return finished(&lines);
  }
  for (std::size_t n = 1; n < w.dlls.count; ++n) {
    const dll& d = w.dlls.items[n];
    bool loads = (d.api_set && d.api_host != nullptr) || d.provided || usable(d);
    if (d.needed && !loads) {
      ++*count;
      char* name = escaped(d.name);
      list<char> importers = {};
      for (std::size_t i = 0; i < d.importers.count; ++i) {
        char* importer = escaped(w.dlls.items[d.importers.items[i]].name);
        add(&importers, format_text("%s%s", i == 0 ? "" : ", ", importer));
        std::free(importer);
      }
      char* importing = finished(&importers);
      char* why = why_unusable(w, d, "the program");
      const char* where = holder_of(request, d.name);
      char* hint = where != nullptr ? escaped(where) : nullptr;
      add(&lines, format_text("  %s, imported by %s, is %s%s%s\n", name,
                              importing != nullptr ? importing : "", why,
                              hint != nullptr ? "; " : "", hint != nullptr ? hint : ""));
      std::free(hint);
      std::free(why);
      std::free(importing);
      std::free(name);
    }
    // The entry points that it lacks, as the walk noted them.
    for (std::size_t line = 0; n < notes.count && line < notes.items[n].count; ++line) {
      const char* noted = notes.items[n].items[line];
      if (!starts_with(noted, "missing: ")) continue;
      ++*count;
      char* name = escaped(d.name);
      char* shown = escaped(noted + std::strlen("missing: "));
      add(&lines, format_text("  %s lacks an entry point: %s\n", name, shown));
      std::free(shown);
      std::free(name);
    }
  }
  return finished(&lines);
}

}  // namespace

int dll_check_main(int argc, char** argv) {
  diagnostic_label = "dll-check";
  program_name = "quenlo-dll-check";
  check_request request = read_request(argc, argv);
  current_request = &request;
  dll_search search;
  fill_dll_search(&search, request.program, request.directories);
  // Only the launcher's directories are searched after the system's: not this host's PATH, nor
  // the current directory of a build.
  std::free(const_cast<char*>(search.path_list));
  std::free(const_cast<char*>(search.current));
  search.path_list = copy_string(request.directories);
  search.current = nullptr;
  if (request.system_dlls.count > 0) {
    // The list stands in for the system's directories and its schema.
    for (const char** place : {&search.system, &search.system16, &search.windows}) {
      std::free(const_cast<char*>(*place));
      *place = nullptr;
    }
    search.api_sets = nullptr;
    search.system_provides = listed_as_the_systems;
  }
  walk w = {};
  dll_notes notes = {};
  walk_dlls(&w, request.program, search, {blocker_kind::none, /* delay_loads */ false, &notes});
  std::size_t count = 0;
  char* lines = problems(w, notes, request, &count);
  int status = 0;
  if (lines != nullptr) {
    char* shown = shown_path(request.program);
    char* missing = missing_directories(search, "  note: ", "\n");
    char* searched = shown_list(request.directories);
    char* message = format_text(
        "%s: %s: %s will not start: %u %s from its launcher's directories (%s):\n%s%s",
        program_name, request.warn ? "warning" : "error", shown, static_cast<unsigned>(count),
        count == 1 ? "thing that it needs does not resolve" : "things that it needs do not resolve",
        *searched != '\0' ? searched : "none", lines, missing != nullptr ? missing : "");
    // One write: the message stands whole in a build log beside the lines of parallel jobs.
    std::fputs(message, stderr);
    std::fflush(stderr);
    std::free(message);
    std::free(searched);
    std::free(missing);
    std::free(shown);
    status = request.warn ? 0 : 1;
  }
  std::free(lines);
  release_walk(&w);
  release_dll_search(&search);
  // In the check's own process: a step of its own to write it would cost more than the check.
  std::FILE* stamp =
      status == 0 && request.stamp != nullptr ? std::fopen(request.stamp, "w") : nullptr;
  if (status == 0 && request.stamp != nullptr && (stamp == nullptr || std::fclose(stamp) != 0)) {
    fatal_error(line_check_refused, "couldn't write %s", request.stamp);
  }
  return status;
}
