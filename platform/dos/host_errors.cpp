#include "platform/dos/host_errors.h"

#include <cerrno>
#include <cstring>

#include "platform/errors.h"

namespace platform {
namespace {

struct ErrnoNumber {
  int host_errno;
  int number;
};

// What a DOS program saw for the host's reasons. A missing directory on the
// way (76) is told apart by the name resolver, which sees the components.
constexpr ErrnoNumber kFileErrors[] = {
    {ENOENT, kFileNotFound},      {ENOTDIR, kPathNotFound},    {ELOOP, kPathNotFound},
    {EACCES, kPermissionDenied},  {EPERM, kPermissionDenied},  {EROFS, kPermissionDenied},
    {ETXTBSY, kPermissionDenied}, {EAGAIN, kPermissionDenied}, {EISDIR, kPathFileAccessError},
    {ENOSPC, kDiskFull},          {EDQUOT, kDiskFull},         {EFBIG, kDiskFull},
    {EIO, kDeviceIoError},        {ENXIO, kDeviceUnavailable}, {ENODEV, kDeviceUnavailable},
    {ENAMETOOLONG, kBadFileName}, {EILSEQ, kBadFileName},
};

constexpr ErrnoNumber kPrinterErrors[] = {
    {ENOSPC, kOutOfPaper},
    {ETIMEDOUT, kDeviceTimeout},
    {EAGAIN, kDeviceTimeout},
    {EBUSY, kDeviceTimeout},
};

int Lookup(const ErrnoNumber* begin, const ErrnoNumber* end, int host_errno, int otherwise) {
  for (const ErrnoNumber* e = begin; e != end; ++e) {
    if (e->host_errno == host_errno) return e->number;
  }
  return otherwise;
}

}  // namespace

int FileErrorNumber(int host_errno) {
  return Lookup(std::begin(kFileErrors), std::end(kFileErrors), host_errno, kPathFileAccessError);
}

int PrinterErrorNumber(int host_errno) {
  return Lookup(std::begin(kPrinterErrors), std::end(kPrinterErrors), host_errno, kDeviceFault);
}

void ThrowDosError(int number, std::string detail) {
  throw DosError{number, 0, std::move(detail)};
}

void ThrowFileError(int host_errno, const std::string& what) {
  ThrowDosError(FileErrorNumber(host_errno), what + ": " + std::strerror(host_errno));
}

}  // namespace platform
