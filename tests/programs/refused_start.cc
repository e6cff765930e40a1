// Linked into a launcher in place of kernel32's CreateProcessW, which the launcher calls through
// its import's address: every start is refused with the Windows error that QN_START_ERROR holds
// (decimal), so that the tests see what the launcher says of errors that Wine never gives, such
// as ERROR_ELEVATION_REQUIRED.
#include <windows.h>

#include <cstdlib>

namespace {

BOOL WINAPI refuse_start(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                         LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
  const char* error = std::getenv("QN_START_ERROR");
  SetLastError(error != nullptr ? std::strtoul(error, nullptr, 10) : ERROR_ACCESS_DENIED);
  return FALSE;
}

}  // namespace

// The import's address as the linker names it, decorated on 32-bit; defined here, it keeps the
// import library's out of the link.
#ifdef _WIN64
#define QN_IMPORT_SLOT "__imp_CreateProcessW"
#else
#define QN_IMPORT_SLOT "__imp__CreateProcessW@40"
#endif
extern "C" decltype(&CreateProcessW) refused_start_slot __asm__(QN_IMPORT_SLOT);
decltype(&CreateProcessW) refused_start_slot = refuse_start;
