// Trace and error lines on standard error, and allocation that never fails back to its caller.
#pragma once

#include <cstdarg>
#include <cstddef>

// The label that names the source in every diagnostic line, and the launcher's name as they print
// it: a launcher sets them from its values before anything can fail, then the name from argv[0];
// the tests set their own.
extern const char* diagnostic_label;
extern const char* program_name;
// True once "--qn-debug" was seen; only debug_print reads it.
extern bool debug_enabled;
// The exit status of a fatal error when main has one that nothing may change; 0 (unset) gives 1,
// as a fatal error never ends with success.
extern int fatal_status;

// A fresh block of `size` bytes; on exhaustion a fatal "memory exhausted" line instead of a result.
void* alloc_or_die(std::size_t size);

// With tracing on, "<program_name>:<diagnostic_label>:<line>: " and the formatted text; nothing
// otherwise.
void debug_print(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "<program_name>:<diagnostic_label>:<line>: <severity>: <message>.\n"; then exits with `status`
// when it is 0 or more.
void report_error(int status, int line, const char* severity, const char* format, va_list arguments)
    __attribute__((format(printf, 4, 0)));
// report_error with fatal_status and severity "FATAL".
[[noreturn]] void fatal_error(int line, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// report_error with severity "ERROR" that returns: for what the launcher reports and goes on.
void report_problem(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));

// null -> "(null)"; anything else -> itself.
const char* text_or_null(const char* text);
// "" -> "(empty)"; null -> "(null)"; anything else -> itself.
const char* text_or_empty(const char* text);
