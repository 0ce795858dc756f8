// The host's errno values as the runtime's error numbers, and the throw that
// every DOS file operation fails with.
#ifndef PORTICO_PLATFORM_DOS_HOST_ERRORS_H_
#define PORTICO_PLATFORM_DOS_HOST_ERRORS_H_

#include <string>

namespace platform {

// The error number for a failed file operation (53, 70, 75, 61, ...).
int FileErrorNumber(int host_errno);
// The error number for a failed printer operation: 27 out of paper, 24
// time-out, 25 fault for anything else.
int PrinterErrorNumber(int host_errno);

// Throws DosError{number, 0, detail}.
[[noreturn]] void ThrowDosError(int number, std::string detail);
// Throws the file error for `host_errno`, with the host's reason in the detail.
[[noreturn]] void ThrowFileError(int host_errno, const std::string& what);

}  // namespace platform

#endif  // PORTICO_PLATFORM_DOS_HOST_ERRORS_H_
