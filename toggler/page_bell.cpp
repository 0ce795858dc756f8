#include "page_bell.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "usage_box.h"

namespace toggler {
namespace {

constexpr const char* kFileName = "PCBOARD.SYS";
constexpr size_t kRecordLength = 128;
// The page-bell switch text: two bytes at offset 4 of record 1.
constexpr size_t kPageBellOffset = 4;
constexpr const char* kBellOn = "-1";
constexpr const char* kBellOff = " 0";

// Owns a descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
};

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameNameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (UpperAscii(*a) != UpperAscii(*b)) return false;
  }
  return *a == *b;
}

// DOS names are case-insensitive: the name as written, else the first entry
// of the current directory (in name order) that matches it ignoring case.
std::optional<std::string> FindDropFile() {
  struct stat st {};
  if (lstat(kFileName, &st) == 0) return std::string(kFileName);
  DIR* dir = opendir(".");
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = readdir(dir)) {
    if (SameNameIgnoringCase(entry->d_name, kFileName) &&
        (!found || std::strcmp(entry->d_name, found->c_str()) < 0)) {
      found = entry->d_name;
    }
  }
  closedir(dir);
  return found;
}

int FileProblem(const std::string& name, const std::string& what) {
  std::cerr << "toggler: " << name << ": " << what << "\n";
  return kExitFileProblem;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads up to `size` bytes at `offset`; the count read, or -1.
ssize_t ReadAt(int fd, char* out, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

enum class Rewrite { kDone, kCannotReplace, kFailed };

// Writes the new record and the rest of the old file into a temporary file
// beside the real file (a symbolic link is followed, so the link stays),
// flushes it, gives it the old owner and mode and renames it over the old
// one. kCannotReplace when the directory takes no new file or the owner
// cannot be kept; the old file is then untouched.
Rewrite ReplaceWhole(const std::string& name, int source, const struct stat& st,
                     const std::array<char, kRecordLength>& record, int& error) {
  char resolved[PATH_MAX];
  if (realpath(name.c_str(), resolved) == nullptr) {
    error = errno;
    return Rewrite::kFailed;
  }
  const std::string target = resolved;
  const std::string directory = DirectoryOf(target);
  std::string temp_name = directory + "/.toggler-XXXXXX";
  Fd temp(mkstemp(temp_name.data()));
  if (!temp.ok()) {
    error = errno;
    return (errno == EACCES || errno == EPERM || errno == EROFS) ? Rewrite::kCannotReplace
                                                                 : Rewrite::kFailed;
  }
  auto give_up = [&](Rewrite result) {
    error = errno;
    temp.Close();
    unlink(temp_name.c_str());
    return result;
  };
  if (fchown(temp.get(), st.st_uid, st.st_gid) != 0) return give_up(Rewrite::kCannotReplace);
  if (fchmod(temp.get(), st.st_mode & 07777) != 0) return give_up(Rewrite::kFailed);
  if (!WriteAll(temp.get(), record.data(), record.size())) return give_up(Rewrite::kFailed);
  std::array<char, 65536> buffer;
  for (off_t offset = kRecordLength;;) {
    const ssize_t n = ReadAt(source, buffer.data(), buffer.size(), offset);
    if (n < 0) return give_up(Rewrite::kFailed);
    if (n == 0) break;
    if (!WriteAll(temp.get(), buffer.data(), static_cast<size_t>(n))) {
      return give_up(Rewrite::kFailed);
    }
    offset += n;
  }
  if (fsync(temp.get()) != 0 || !temp.Close()) return give_up(Rewrite::kFailed);
  if (rename(temp_name.c_str(), target.c_str()) != 0) {
    error = errno;
    unlink(temp_name.c_str());
    return Rewrite::kFailed;
  }
  // The rename itself reaches the disk with the directory.
  Fd dir(open(directory.c_str(), O_RDONLY | O_DIRECTORY));
  if (dir.ok()) fsync(dir.get());
  return Rewrite::kDone;
}

// Where no new file can take the old one's place: the two bytes of the
// switch written in place, one write inside the first sector.
bool PatchInPlace(const std::string& name, const std::array<char, kRecordLength>& record,
                  int& error) {
  Fd fd(open(name.c_str(), O_WRONLY));
  if (!fd.ok() || pwrite(fd.get(), record.data() + kPageBellOffset, 2, kPageBellOffset) != 2 ||
      fsync(fd.get()) != 0 || !fd.Close()) {
    error = errno;
    return false;
  }
  return true;
}

}  // namespace

std::string OptionFromArguments(const std::vector<std::string>& arguments) {
  std::string tail;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  const size_t start = tail.find_first_not_of(' ');
  std::string option = start == std::string::npos ? std::string() : tail.substr(start);
  for (char& c : option)
    c = UpperAscii(c);
  return option;
}

int SwitchPageBell(const std::string& option) {
  const char* bell = option == "ON" ? kBellOn : option == "OFF" ? kBellOff : nullptr;
  if (bell == nullptr) {
    std::cout << UsageBoxText(UsageOutputForStdout()) << std::flush;
    return kExitUsage;
  }
  const std::optional<std::string> found = FindDropFile();
  if (!found) return FileProblem(kFileName, "not found in the current directory");
  const std::string& name = *found;
  Fd source(open(name.c_str(), O_RDONLY));
  if (!source.ok()) return FileProblem(name, std::strerror(errno));
  struct stat st {};
  if (fstat(source.get(), &st) != 0) return FileProblem(name, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return FileProblem(name, "is not a file");
  std::array<char, kRecordLength> record{};
  const ssize_t got = ReadAt(source.get(), record.data(), record.size(), 0);
  if (got < 0) return FileProblem(name, std::strerror(errno));
  if (static_cast<size_t>(got) < kRecordLength) {
    return FileProblem(name, "shorter than its 128-byte record (" + std::to_string(got) +
                                 " bytes); nothing written");
  }
  std::memcpy(record.data() + kPageBellOffset, bell, 2);
  int error = 0;
  switch (ReplaceWhole(name, source.get(), st, record, error)) {
    case Rewrite::kDone:
      return kExitSwitched;
    case Rewrite::kCannotReplace:
      if (PatchInPlace(name, record, error)) return kExitSwitched;
      break;
    case Rewrite::kFailed:
      break;
  }
  return FileProblem(name, std::string("not switched: ") + std::strerror(error));
}

}  // namespace toggler
