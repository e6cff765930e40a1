// Trace and error lines on standard error, and allocation that never fails back to its caller.
#include "support/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "support/diagnostic_lines.h"
#include "support/strings.h"

namespace {

// One diagnostic line, put together whole before it is written: a short one in the buffer of its
// own, a longer one in a block of the heap. Not through alloc_or_die, whose failure is itself a
// diagnostic; without memory the line is written in the pieces it has.
struct line_text {
  char local[1024];
  char* text;
  std::size_t length, capacity;
};

void start_line(line_text* line) {
  line->text = line->local;
  line->length = 0;
  line->capacity = sizeof line->local;
}

// Writes `length` bytes of `text` with each control character as "\x0a", but a line feed that
// `ends_line`: a name or an argument that holds a line feed must not make a line of its own.
// Without the memory for that, each becomes "?", in place.
void write_escaped(char* text, std::size_t length, bool ends_line) {
  char* escaped = static_cast<char*>(std::malloc(4 * length + 1));
  char* out = escaped != nullptr ? escaped : text;
  for (std::size_t n = 0; n < length; ++n) {
    char c = text[n];
    if (!is_control(c) || (ends_line && n + 1 == length && c == '\n')) {
      *out++ = c;
    } else if (escaped != nullptr) {
      out = put_escaped(out, c);
    } else {
      *out++ = '?';
    }
  }
  char* start = escaped != nullptr ? escaped : text;
  platform_write_error(start, static_cast<std::size_t>(out - start));
  std::free(escaped);
}

__attribute__((format(printf, 2, 0))) void append_text(line_text* line, const char* format,
                                                       va_list arguments) {
  va_list measuring;
  va_copy(measuring, arguments);
  std::size_t length = platform_format(nullptr, 0, format, measuring);
  va_end(measuring);
  if (line->length + length + 1 > line->capacity) {
    std::size_t capacity = 2 * (line->length + length + 1);
    char* grown = static_cast<char*>(std::malloc(capacity));
    if (grown == nullptr) {
      write_escaped(line->text, line->length, false);  // what there is so far, then this text alone
      line->length = 0;
      if (length + 1 > line->capacity) {
        char* alone = static_cast<char*>(std::malloc(length + 1));
        if (alone == nullptr) return;
        platform_format(alone, length + 1, format, arguments);
        std::size_t format_length = std::strlen(format);
        write_escaped(alone, length, format_length > 0 && format[format_length - 1] == '\n');
        std::free(alone);
        return;
      }
    } else {
      std::memcpy(grown, line->text, line->length);
      if (line->text != line->local) std::free(line->text);
      line->text = grown;
      line->capacity = capacity;
    }
  }
  platform_format(line->text + line->length, line->capacity - line->length, format, arguments);
  line->length += length;
}

__attribute__((format(printf, 2, 3))) void append(line_text* line, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  append_text(line, format, arguments);
  va_end(arguments);
}

void finish_line(line_text* line) {
  write_escaped(line->text, line->length, true);
  if (line->text != line->local) std::free(line->text);
}

}  // namespace

// Zero until set, as everything writable is: a launcher has no initialised data to carry.
const char* diagnostic_label;
const char* program_name;
bool debug_enabled;
int fatal_status;

void* alloc_or_die(std::size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) fatal_error(line_memory_exhausted, "memory exhausted");
  return block;
}

void debug_print(int line, const char* format, ...) {
  if (!debug_enabled) return;
  // Each line reaches the stream whole and at once: in a log before the target writes into the
  // same file, still there when a launcher is killed, and never torn by another process that
  // appends to the same file.
  line_text text;
  start_line(&text);
  append(&text, "%s:%s:%d: ", program_name, diagnostic_label, line);
  va_list arguments;
  va_start(arguments, format);
  append_text(&text, format, arguments);
  va_end(arguments);
  finish_line(&text);
}

void report_error(int status, int line, const char* severity, const char* format,
                  va_list arguments) {
  line_text text;
  start_line(&text);
  append(&text, "%s:%s:%d: %s: ", program_name, diagnostic_label, line, severity);
  append_text(&text, format, arguments);
  append(&text, ".\n");
  finish_line(&text);
  if (status >= 0) std::exit(status);
}

void fatal_error(int line, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // A status of the target's may be negative, which report_error takes for "go on".
  report_error(-1, line, "FATAL", format, arguments);
  va_end(arguments);
  std::exit(fatal_status != 0 ? fatal_status : 1);
}

void report_problem(int line, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  report_error(-1, line, "ERROR", format, arguments);
  va_end(arguments);
}

const char* text_or_null(const char* text) { return text != nullptr ? text : "(null)"; }

const char* text_or_empty(const char* text) {
  return text != nullptr && *text == '\0' ? "(empty)" : text_or_null(text);
}
