#include "platform/replace/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The temporary file under way, for a signal handler: written only with
// the catchable signals held, so a handler never sees half a name.
char g_pending[PATH_MAX + 1];
volatile sig_atomic_t g_has_pending = 0;

// Holds the catchable signals while it lives.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

void SetPending(const std::string& path) {
  if (path.size() > PATH_MAX) return;
  std::memcpy(g_pending, path.c_str(), path.size() + 1);
  g_has_pending = 1;
}

void ClearPending() {
  g_has_pending = 0;
}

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

// The file replaced: a link's target, when the file is there. A file that
// is no link is replaced where it is named.
std::string Resolved(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    throw ReplaceError{errno, path, ReplaceError::Step::kCreate};
  }
  return resolved;
}

constexpr size_t kTemplateLetters = 6;  // mkostemp's XXXXXX

bool IsTemplateLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

HostReplacement::HostReplacement(const std::string& host_path) : target_(Resolved(host_path)) {
  directory_ = DirectoryOf(target_);
  temp_ = directory_ + "/." + BaseOf(target_) + "." + std::string(kTemplateLetters, 'X');
  SignalsHeld held;
  // mkostemp makes the file with mode 0600.
  fd_ = mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) throw ReplaceError{errno, directory_, ReplaceError::Step::kCreate};
  SetPending(temp_);
}

HostReplacement::~HostReplacement() {
  Discard();
}

void HostReplacement::Discard() {
  if (fd_ < 0) return;
  SignalsHeld held;
  ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  ClearPending();
}

void HostReplacement::Fail(int error, const std::string& path, ReplaceError::Step step) {
  Discard();
  throw ReplaceError{error, path, step};
}

void HostReplacement::Write(std::string_view bytes) {
  if (fd_ < 0) throw ReplaceError{EBADF, temp_, ReplaceError::Step::kWrite};
  const char* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, temp_, ReplaceError::Step::kWrite);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void HostReplacement::Commit() {
  if (fd_ < 0) throw ReplaceError{EBADF, temp_, ReplaceError::Step::kWrite};
  struct stat old {};
  if (::stat(target_.c_str(), &old) == 0) {
    // The old file's owner first: changing the owner may clear set-id bits
    // that the mode then puts back.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd_, old.st_uid, old.st_gid) != 0) {
      Fail(errno, target_, ReplaceError::Step::kOwner);
    }
    if (::fchmod(fd_, old.st_mode & 07777) != 0) Fail(errno, temp_, ReplaceError::Step::kWrite);
  } else if (errno == ENOENT) {
    if (::fchmod(fd_, NewFileMode()) != 0) Fail(errno, temp_, ReplaceError::Step::kWrite);
  } else {
    Fail(errno, target_, ReplaceError::Step::kCreate);
  }
  if (::fsync(fd_) != 0) Fail(errno, temp_, ReplaceError::Step::kWrite);
  {
    SignalsHeld held;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      const int error = errno;
      ::unlink(temp_.c_str());
      ClearPending();
      throw ReplaceError{error, temp_, ReplaceError::Step::kWrite};
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      const int error = errno;
      ::unlink(temp_.c_str());
      ClearPending();
      throw ReplaceError{error, target_, ReplaceError::Step::kRename};
    }
    ClearPending();
  }
  // The rename is on the disk once the directory is.
  const int dir = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void RemovePendingReplacement() {
  if (g_has_pending) {
    ::unlink(g_pending);
    g_has_pending = 0;
  }
}

void RemoveStaleReplacements(const std::string& host_path) {
  std::string target;
  try {
    target = Resolved(host_path);
  } catch (const ReplaceError&) {
    return;
  }
  const std::string directory = DirectoryOf(target);
  const std::string prefix = "." + BaseOf(target) + ".";
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kTemplateLetters || !name.starts_with(prefix)) continue;
    bool letters = true;
    for (const char c : name.substr(prefix.size()))
      letters = letters && IsTemplateLetter(c);
    if (!letters) continue;
    const std::string path = directory + "/" + std::string(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dir);
}

}  // namespace platform
