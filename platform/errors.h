// The two ways a platform call leaves normal flow.
//
// DosError carries the error number the program's runtime used for a failed
// file or device operation (53 file not found, 70 permission denied, ...)
// and the location the program was at, which the door's error trap reports.
// ProgramEnd is how the program ends: DOS function 4Ch throws it, main()
// catches it, and destructors on the way restore the terminal and close files.
#ifndef PORTICO_PLATFORM_ERRORS_H_
#define PORTICO_PLATFORM_ERRORS_H_

#include <string>

namespace platform {

// Error numbers of the runtime.
enum DosErrorNumber : int {
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

struct DosError {
  int number = 0;
  int location = 0;
  std::string detail;  // what failed, for messages on stderr; never shown to the caller
};

struct ProgramEnd {
  int code = 0;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_ERRORS_H_
