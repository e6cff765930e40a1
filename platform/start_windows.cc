// A launcher's start-up on Windows, in place of mingw-w64's: linked into launchers alone.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"

extern "C" {
// The C runtime's start-up calls: msvcrt's, and the Universal CRT's, whose compatible names of
// mingw-w64 would bring its start-up code along.
#ifdef _UCRT
int _configure_narrow_argv(int mode);
int _initialize_narrow_environment();
void _set_app_type(int type);
#else
struct _startupinfo {
  int newmode;
};
int __getmainargs(int* argc, char*** argv, char*** environment, int expand_wildcards,
                  _startupinfo* startup);
void __set_app_type(int type);
#endif
}

namespace {

#ifdef _UCRT
void ignore_invalid_parameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int,
                              uintptr_t) {}
#endif

}  // namespace

// What a launcher needs of mingw-w64's start-up code, which it goes without: the console or GUI
// application type of its image, which the runtime's error reports follow; argv split from the
// command line as typed (expanding wildcards is the target's business). The runtime's exit, which
// flushes the streams, ends the launcher (launcher/entry_windows.cc). The runtime itself is
// initialised by its DLL; the default modes of streams (_fmode, _commode) are the runtime's own.
// Nothing else of the start-up code serves a launcher: it has no static constructors and no
// pseudo-relocation (this start and the stand-in below check that there are none), no
// thread-local data, no floating point.
extern "C" void (*__CTOR_LIST__[])();
void platform_start(int* argc, char*** argv) {
  if (__CTOR_LIST__[1] != nullptr) std::abort();  // the linker's list of static constructors
  constexpr int console_application = 1, gui_application = 2;
  int type = is_gui_image() ? gui_application : console_application;
#ifdef _UCRT
  constexpr int unexpanded_arguments = 1;
  _set_app_type(type);
  // UCRT ends a process at an invalid parameter, msvcrt and mingw-w64's start-up do not.
  _set_invalid_parameter_handler(ignore_invalid_parameter);
  _configure_narrow_argv(unexpanded_arguments);
  _initialize_narrow_environment();
  *argc = *__p___argc();
  *argv = *__p___argv();
#else
  __set_app_type(type);
  char** environment = nullptr;
  _startupinfo startup = {0};
  __getmainargs(argc, argv, &environment, /* expand_wildcards */ 0, &startup);
#endif
}

// An address that the loader fixes up wherever it maps the image. A launcher's code reaches
// everything relative to itself, so without this it would carry no relocation table at all, and
// Windows moves an image only by that table: the launcher would lose the randomisation of where
// it is mapped. The link keeps it though nothing reads it (-u, add_launcher.cmake).
extern "C" [[gnu::used]] const void* const relocation_anchor = &relocation_anchor;

// The link asks for a pseudo-relocator where the start-up code is not there to bring one: a
// launcher has no pseudo-relocation to apply, and stops if ever it has one.
extern "C" char __RUNTIME_PSEUDO_RELOC_LIST__, __RUNTIME_PSEUDO_RELOC_LIST_END__;
extern "C" void _pei386_runtime_relocator() {
  if (&__RUNTIME_PSEUDO_RELOC_LIST__ != &__RUNTIME_PSEUDO_RELOC_LIST_END__) std::abort();
}
