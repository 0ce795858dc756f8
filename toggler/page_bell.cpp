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

#include "platform/replace/replace_file.h"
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

enum class Rewrite { kDone, kCannotReplace, kFailed };

// Writes the new record and the rest of the old file in place of the old
// one through a whole-file replacement (platform/replace/replace_file.h: a
// temporary file beside it, flushed, given the old owner and mode, renamed
// over it; a symbolic link is followed, so the link stays). kCannotReplace
// when the directory takes no new file or the owner cannot be kept; the old
// file is then untouched.
Rewrite ReplaceWhole(const std::string& name, int source,
                     const std::array<char, kRecordLength>& record, int& error) {
  std::string content(record.data(), record.size());
  std::array<char, 65536> buffer;
  for (off_t offset = kRecordLength;;) {
    const ssize_t n = ReadAt(source, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      error = errno;
      return Rewrite::kFailed;
    }
    if (n == 0) break;
    content.append(buffer.data(), static_cast<size_t>(n));
    offset += n;
  }
  try {
    platform::HostReplacement replacement(name);
    replacement.Write(content);
    replacement.Commit();
    return Rewrite::kDone;
  } catch (const platform::ReplaceError& failure) {
    error = failure.error;
    const bool refused =
        failure.error == EACCES || failure.error == EPERM || failure.error == EROFS;
    if (failure.step == platform::ReplaceError::Step::kOwner ||
        (failure.step == platform::ReplaceError::Step::kCreate && refused)) {
      return Rewrite::kCannotReplace;
    }
    return Rewrite::kFailed;
  }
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
  switch (ReplaceWhole(name, source.get(), record, error)) {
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
