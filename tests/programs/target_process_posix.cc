// The test target as a host process: interrupts through signal handlers.
#include "target_process.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Set before the handler is installed; the handler only reads it when SIGINT or SIGQUIT arrives.
int exit_status = 0;

// _exit rather than exit, because it is async-signal-safe and runs neither atexit handlers nor
// stdio flushes.
void exit_at_once(int) { _exit(exit_status); }

}  // namespace

void apply_interrupt_mode(const char* mode) {
  struct sigaction action = {};
  if (std::strncmp(mode, "exit=", 5) == 0) {
    exit_status = std::atoi(mode + 5);
    action.sa_handler = exit_at_once;
  } else if (std::strcmp(mode, "ignore") == 0) {
    action.sa_handler = SIG_IGN;
  } else if (std::strcmp(mode, "report") == 0) {
    // A null new action only reads SIGINT's current disposition and leaves it unchanged.
    sigaction(SIGINT, nullptr, &action);
    std::printf("interrupt %s\n", action.sa_handler == SIG_IGN ? "ignored" : "default");
    return;
  } else {
    // An unknown mode leaves both signals as the program started with them.
    return;
  }
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);
}

void sleep_milliseconds(int milliseconds) {
  // 1500 ms becomes {1, 500000000}.
  struct timespec rest = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep writes the time still left into rest, so the loop sleeps only the
  // remainder.
  while (nanosleep(&rest, &rest) != 0) {
  }
}

int current_process_id() { return static_cast<int>(getpid()); }

extern char** environ;

bool start_without_waiting(const char* program) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t child;
  // The child's id is discarded and never waited on; environ carries whatever putenv has set.
  return posix_spawn(&child, program, nullptr, nullptr, argv, environ) == 0;
}

void report_start(const char* path) {
  if (std::FILE* file = std::fopen(path, "w")) {
    std::fputs("console 0\n", file);
    std::fclose(file);
  }
}
