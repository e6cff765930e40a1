// The launcher: finds itself, derives the target in .libs beside it, starts it and waits.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_values.h"
#include "launcher/main.h"
#include "launcher/packed_text.h"
#include "launcher/wrapper_script.h"
#include "loader/dll_list.h"
#include "loader/dll_search.h"
#include "loader/dlls.h"
#include "platform/platform.h"
#include "support/diagnostic_lines.h"
#include "support/diagnostics.h"
#include "support/environment.h"
#include "support/paths.h"
#include "support/quoting.h"
#include "support/strings.h"

namespace {

constexpr int target_not_started_status = 127;
// --qn-dlls found something missing that a start needs.
constexpr int dlls_missing_status = 2;
// STATUS_DLL_INIT_FAILED: a DLL that the target loads refused to start (its DllMain returned
// FALSE), which its image cannot tell.
constexpr unsigned dll_init_failed_status = 0xC0000142;

// One line on why the loader ended the target, from the same model as --qn-dlls, with the
// `configured` directories in the search. The status stays the target's, whatever happens here:
// even a fatal error ends the launcher with it.
void explain_failed_load(const char* target, int status, const char* configured) {
  fatal_status = status;
  dll_search search;
  fill_dll_search(&search, target, configured);
  char* blocker = find_load_blocker(target, search, status);
  release_dll_search(&search);
  if (blocker != nullptr) {
    report_problem(line_dlls_not_loaded, "%s; %s lists every DLL", blocker, dlls_option);
  } else {
    report_problem(line_dlls_not_loaded,
                   "the target ended with 0x%08X, yet every DLL it needs resolves from here; %s "
                   "lists them",
                   static_cast<unsigned>(status), dlls_option);
  }
  std::free(blocker);
}

// What the options ask for; the other arguments go to the target.
enum class request { run, list_dlls, dump_script };

// Reads the launcher's own options out of argv; the other arguments go into `newargz` from
// index 1 on, copied, with the null after them, and *count is how many entries it then holds.
// The first dump option asks for the script whatever follows it; an unknown one is fatal.
request parse_options(int argc, char** argv, char** newargz, int* count) {
  request asked = request::run;
  *count = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], dump_script_option) == 0) return request::dump_script;
    if (std::strcmp(argv[i], debug_option) == 0) {
      debug_enabled = true;
    } else if (std::strcmp(argv[i], dlls_option) == 0) {
      asked = request::list_dlls;
    } else if (starts_with(argv[i], option_prefix)) {
      fatal_error(line_unrecognized_option, "unrecognized %s option: '%s'", option_prefix, argv[i]);
    } else {
      newargz[(*count)++] = copy_string(argv[i]);
    }
  }
  newargz[*count] = nullptr;
  return asked;
}

// The script leaves with bare line feeds; nothing else happens in such a run. A script that did
// not arrive whole (a full disk, a closed pipe) is no success.
int dump_script() {
  if (!write_wrapper_script(platform_use_stdout(/* binary */ true))) {
    fatal_error(line_script_not_written, "couldn't write the script: %s",
                text_or_null(std::strerror(errno)));
  }
  return 0;
}

// The launcher's own file, as it was started and with its links followed.
char* find_self(const char* argv_zero) {
  char* wrapper_path = find_running_executable(argv_zero);
  if (wrapper_path == nullptr) {
    fatal_error(line_could_not_find, "couldn't find %s", argv_zero);
  }
  debug_print(line_found_before_links, "(main) found exe (before symlink chase) at: %s\n",
              wrapper_path);
  char* resolved_path = follow_links(wrapper_path);
  debug_print(line_found_after_links, "(main) found exe (after symlink chase) at: %s\n",
              resolved_path);
  std::free(wrapper_path);
  return resolved_path;
}

// The environment the target starts with: BIN_SH, DUALCASE, and the launcher's directories in
// front of PATH, the relative ones taken from the launcher's own directory as it really is (".."
// from a linked directory leads where the file system leads it). The directories, library_dirs
// first, as a fresh ";"-separated list.
char* prepare_environment(const char* resolved_path) {
  char* launcher_directory = real_directory(resolved_path);
  char* program_dirs = unpack_text(launcher_own_values->packed, launcher_own_values->lists_size);
  char* library_dirs = std::strchr(program_dirs, '\n');
  *library_dirs++ = '\0';
  char* program_list = resolve_relative_entries(program_dirs, launcher_directory);
  char* library_list = resolve_relative_entries(library_dirs, launcher_directory);
  std::free(program_dirs);
  std::free(launcher_directory);
  qn_setenv("BIN_SH", "xpg4");
  qn_setenv("DUALCASE", "1");
  // Each list goes in front of what is there, so library_dirs ends up first.
  qn_update_exe_path(program_dirs_variable, program_list);
  qn_update_lib_path(library_dirs_variable, library_list);
  char* configured = format_text("%s%s", library_list, program_list);
  std::free(library_list);
  std::free(program_list);
  return configured;
}

// Everything is as the target would find it; it is only not started.
int list_target_dlls(const char* target, char* configured) {
  std::FILE* out = platform_use_stdout(/* binary */ false);
  dll_search search;
  fill_dll_search(&search, target, configured);
  bool complete = list_dlls(target, search, out);
  release_dll_search(&search);
  std::free(configured);
  if (std::fflush(out) != 0 || std::ferror(out)) {
    fatal_error(line_dlls_not_written, "couldn't write the DLLs: %s",
                text_or_null(std::strerror(errno)));
  }
  return complete ? 0 : dlls_missing_status;
}

// Starts the target, waits for it and returns its status, or says why it did not start.
int run_target(const char* target, char** newargz, const char* configured) {
  // The spawn joins the strings with blanks and quotes nothing; the target's runtime splits the
  // line again. The unquoted vector stays allocated, as everything main keeps does.
  newargz = quote_arguments(newargz);
  int status = 0;
  switch (platform_spawn_wait(target, newargz, &status)) {
    case spawn_outcome::exited:
      if (is_load_failure(status)) explain_failed_load(target, status, configured);
      if (static_cast<unsigned>(status) == dll_init_failed_status) {
        report_problem(line_dlls_not_loaded,
                       "the target ended with 0x%08X: a DLL that it loads failed to initialize "
                       "(its DllMain returned FALSE); %s lists them",
                       dll_init_failed_status, dlls_option);
      }
      return status;
    case spawn_outcome::not_started: {
      int error_number = errno;
      const char* error = text_or_null(std::strerror(error_number));
      debug_print(line_launch_failed, "(main) failed to launch target \"%s\": %s\n", target, error);
      // Said whether traced or not: the most common failure of all is no silent one. A line too
      // long or memory too short is no fault of the file. What the file does not tell, the
      // system's own words do, where the runtime's would say only "Invalid argument".
      char* reason =
          error_number == E2BIG || error_number == ENOMEM ? nullptr : why_not_started(target);
      if (reason == nullptr) reason = read_measured_path(platform_start_failure);
      report_problem(line_target_not_started, "couldn't start \"%s\": %s", target,
                     reason != nullptr ? reason : error);
      std::free(reason);
      return target_not_started_status;
    }
    case spawn_outcome::wait_failed:
      break;
  }
  // The target started and may still run; its status is lost, and a status of its own would
  // pass for the target's.
  fatal_error(line_wait_failed, "couldn't wait for target \"%s\": %s", target,
              text_or_null(std::strerror(errno)));
}

}  // namespace

// The launch, step by step: the options, the trace's opening, the launcher's own file, the target
// beside it, the environment, then the target listed or run.
int launcher_main(int argc, char** argv) {
  // Nothing may fail before a launcher made from the template has its label: its name from
  // argv[0], which lives as long as the process, takes no allocation.
  diagnostic_label = source_label;
  bool named = argc >= 1 && argv[0] != nullptr;
  program_name = named ? last_path_component(argv[0]) : default_program_name;
  read_launcher_values();
  if (!named) fatal_error(line_could_not_find, "couldn't find %s", text_or_null(nullptr));

  char** newargz = static_cast<char**>(alloc_or_die((argc + 1) * sizeof(char*)));
  int count = 0;
  request asked = parse_options(argc, argv, newargz, &count);
  if (asked == request::dump_script) return dump_script();

  debug_print(line_banner, "%s", version_banner);
  debug_print(line_argv_zero, "(main) argv[0]: %s\n", argv[0]);
  debug_print(line_program_name, "(main) program_name: %s\n", program_name);

  char* resolved_path = find_self(argv[0]);
  char* qn_argv_zero = nullptr;
  derive_target_paths(resolved_path, launcher_own_values->target_program_file, &newargz[0],
                      &qn_argv_zero);
  debug_print(line_target_name, "(main) quenlo target name: %s\n",
              last_path_component(qn_argv_zero));

  char* configured = prepare_environment(resolved_path);
  std::free(resolved_path);

  debug_print(line_qn_argv_zero, "(main) qn_argv_zero: %s\n", text_or_null(qn_argv_zero));
  for (int i = 0; i < count; ++i) {
    debug_print(line_newargz, "(main) newargz[%d]: %s\n", i, text_or_null(newargz[i]));
  }

  if (asked == request::list_dlls) return list_target_dlls(qn_argv_zero, configured);
  return run_target(qn_argv_zero, newargz, configured);
}
