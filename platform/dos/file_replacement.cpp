#include "platform/dos/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

#include "platform/dos/host_errors.h"
#include "platform/dos/names.h"
#include "platform/errors.h"

namespace platform {
namespace {

ReplacementFault g_fault;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode a new file gets: 0666 less the umask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

void WriteAll(int fd, const char* data, size_t size, const std::string& what) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError(errno, what);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

FileReplacement::FileReplacement(std::string_view dos_name) : name_(dos_name) {
  const DosPath path = ResolveDosName(dos_name);
  if (path.device != DosDevice::kNone || path.drive_root) {
    ThrowDosError(kPathFileAccessError, "cannot replace \"" + name_ + "\"");
  }
  target_ = path.host;
  if (path.exists) {
    char resolved[PATH_MAX];
    if (realpath(path.host.c_str(), resolved) == nullptr) ThrowFileError(errno, path.host);
    target_ = resolved;
  }
  directory_ = DirectoryOf(target_);
  temp_ = directory_ + "/." + BaseOf(target_) + ".XXXXXX";
  fd_.Reset(mkostemp(temp_.data(), O_CLOEXEC));
  if (!fd_.valid()) ThrowFileError(errno, directory_);
}

FileReplacement::~FileReplacement() {
  Discard();
}

void FileReplacement::Discard() {
  if (!fd_.valid()) return;
  fd_.Reset();
  ::unlink(temp_.c_str());
}

void FileReplacement::Write(std::string_view bytes) {
  if (!fd_.valid())
    ThrowDosError(kPathFileAccessError, "replacement of \"" + name_ + "\" is closed");
  if (g_fault.kind != ReplacementFault::Kind::kNone &&
      written_ + static_cast<int64_t>(bytes.size()) > g_fault.after_bytes) {
    const auto room = static_cast<size_t>(std::max<int64_t>(0, g_fault.after_bytes - written_));
    WriteAll(fd_.get(), bytes.data(), room, temp_);
    written_ += static_cast<int64_t>(room);
    if (g_fault.kind == ReplacementFault::Kind::kKill) std::raise(SIGKILL);
    ThrowDosError(kDiskFull, "disk full writing \"" + name_ + "\"");
  }
  WriteAll(fd_.get(), bytes.data(), bytes.size(), temp_);
  written_ += static_cast<int64_t>(bytes.size());
}

void FileReplacement::Commit() {
  if (!fd_.valid())
    ThrowDosError(kPathFileAccessError, "replacement of \"" + name_ + "\" is closed");
  struct stat old {};
  if (::stat(target_.c_str(), &old) == 0) {
    // The old file's owner first: changing the owner may clear set-id bits
    // that the mode then puts back.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd_.get(), old.st_uid, old.st_gid) != 0) {
      const int error = errno;
      Discard();
      ThrowFileError(error, "owner of " + target_);
    }
    if (::fchmod(fd_.get(), old.st_mode & 07777) != 0) ThrowFileError(errno, temp_);
  } else if (errno == ENOENT) {
    if (::fchmod(fd_.get(), NewFileMode()) != 0) ThrowFileError(errno, temp_);
  } else {
    ThrowFileError(errno, target_);
  }
  if (::fsync(fd_.get()) != 0) ThrowFileError(errno, temp_);
  if (::close(fd_.Release()) != 0) {
    const int error = errno;
    ::unlink(temp_.c_str());
    ThrowFileError(error, temp_);
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp_.c_str());
    ThrowFileError(error, target_);
  }
  // The rename is on the disk once the directory is.
  const int dir = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void SetReplacementFault(const ReplacementFault& fault) {
  g_fault = fault;
}

}  // namespace platform
