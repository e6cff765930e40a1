// The test target as a Windows process: interrupts through a console control handler.
#include "target_process.h"

#include <windows.h>

#include <process.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int exit_status = 0;

// FALSE passes any other event on to the next handler, which ends up at the default one.
BOOL WINAPI exit_at_once(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ExitProcess(static_cast<UINT>(exit_status));
}

// TRUE marks Ctrl+C and Ctrl+Break as handled, so the default handler that would end the process
// never runs for them; other events fall through.
BOOL WINAPI go_on(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

// Points into the mode text itself, which must outlive the handler.
const char* clean_up_record = nullptr;

// A clean-up that takes its time, as saving data does: two seconds, then a record that it ran to
// its end. Windows ends the process once this returns.
BOOL WINAPI clean_up(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
    return FALSE;
  }
  Sleep(2000);
  if (std::FILE* file = std::fopen(clean_up_record, "w")) {
    // The event number is written too, for example 2 for CTRL_CLOSE_EVENT.
    std::fprintf(file, "cleaned up after event %lu\n", event);
    std::fclose(file);
  }
  return TRUE;
}

}  // namespace

void apply_interrupt_mode(const char* mode) {
  if (std::strncmp(mode, "exit=", 5) == 0) {
    exit_status = std::atoi(mode + 5);
    // Each mode adds its handler on top of any earlier ones; "report" and unknown modes install
    // nothing.
    SetConsoleCtrlHandler(exit_at_once, TRUE);
  } else if (std::strcmp(mode, "ignore") == 0) {
    SetConsoleCtrlHandler(go_on, TRUE);
  } else if (std::strncmp(mode, "clean-up=", 9) == 0) {
    clean_up_record = mode + 9;
    SetConsoleCtrlHandler(clean_up, TRUE);
  }
}

void sleep_milliseconds(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

int current_process_id() { return static_cast<int>(GetCurrentProcessId()); }

bool start_without_waiting(const char* program) {
  const char* argv[] = {program, nullptr};
  // _P_NOWAIT returns at once with a process handle, or -1 when the start fails.
  return _spawnv(_P_NOWAIT, program, argv) != -1;
}

void report_start(const char* path) {
  STARTUPINFOW startup;
  GetStartupInfoW(&startup);
  DWORD ids[8];
  // Returns the total number of attached processes even when more than 8 would not fit, and 0 on
  // failure.
  DWORD console = GetConsoleProcessList(ids, 8);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const char* kind = "none";
  // With no standard output handle at all, the kind stays "none".
  if (output != nullptr && output != INVALID_HANDLE_VALUE) {
    switch (GetFileType(output)) {
      case FILE_TYPE_DISK:
        kind = "disk";
        break;
      case FILE_TYPE_CHAR:
        kind = "char";
        break;
      case FILE_TYPE_PIPE:
        kind = "pipe";
        break;
      // Covers FILE_TYPE_UNKNOWN and any other type the three cases miss.
      default:
        kind = "unknown";
    }
  }
  if (std::FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "console %lu\nstartup-flags %lx\nshow-window %u\nstdout %s\n", console,
                 startup.dwFlags, startup.wShowWindow, kind);
    // The C runtime's inherited-descriptor block, in hex.
    std::fputs("descriptors ", file);
    // When lpReserved2 is null, nothing is written after "descriptors ".
    for (WORD n = 0; startup.lpReserved2 != nullptr && n < startup.cbReserved2; ++n) {
      std::fprintf(file, "%02x", startup.lpReserved2[n]);
    }
    std::fputs("\n", file);
    std::fclose(file);
  }
}
