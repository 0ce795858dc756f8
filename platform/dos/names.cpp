#include "platform/dos/names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/host_errors.h"
#include "platform/errors.h"
#include "platform/machine.h"

namespace platform {
namespace {

// Longer than any path DOS could hold; a bound on what a name may cost.
constexpr size_t kMaxName = 4096;

struct DeviceEntry {
  std::string_view name;
  DosDevice device;
  int printer;
};

constexpr DeviceEntry kDevices[] = {
    {"NUL", DosDevice::kNul, 0},      {"CON", DosDevice::kCon, 0},
    {"LPT1", DosDevice::kPrinter, 1}, {"LPT2", DosDevice::kPrinter, 2},
    {"LPT3", DosDevice::kPrinter, 3},
};

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (DosUpper(a[i]) != DosUpper(b[i])) return false;
  }
  return true;
}

// Bytes DOS refuses in a name (besides separators and the drive colon).
bool IsBadByte(unsigned char c, bool wildcards) {
  if (c < 0x20) return true;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '|':
    case ':':
      return true;
    case '*':
    case '?':
      return !wildcards;
    default:
      return false;
  }
}

[[noreturn]] void BadName(std::string_view name) {
  ThrowDosError(kBadFileName, "bad file name \"" + std::string(name) + "\"");
}

[[noreturn]] void PathNotFound(std::string_view name) {
  ThrowDosError(kPathNotFound, "path not found \"" + std::string(name) + "\"");
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// FindInDirectory; `have_stat` tells whether `st` already holds the stat of
// the entry, as it does when the name is there as written.
std::string FindEntry(const std::string& directory, std::string_view component, struct stat& st,
                      bool& have_stat) {
  const std::string as_written = JoinHostPath(directory, component);
  have_stat = stat(as_written.c_str(), &st) == 0;
  if (have_stat) return std::string(component);
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.empty() ? "." : directory.c_str()));
  if (!dir) return {};
  std::string best;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (!EqualIgnoringCase(name, component)) continue;
    if (best.empty() || name < best) best = name;
  }
  return best;
}

}  // namespace

std::string_view StoredName(std::string_view component) {
  while (!component.empty() && (component.back() == '.' || component.back() == ' '))
    component.remove_suffix(1);
  return component;
}

char DosUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string JoinHostPath(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

std::string FindInDirectory(const std::string& directory, std::string_view component) {
  struct stat st;
  bool have_stat = false;
  return FindEntry(directory, component, st, have_stat);
}

DosDevice DeviceName(std::string_view component, int& printer) {
  if (!component.empty() && component.back() == ':') component.remove_suffix(1);
  const std::string_view base = component.substr(0, component.find('.'));
  for (const DeviceEntry& d : kDevices) {
    if (EqualIgnoringCase(base, d.name)) {
      printer = d.printer;
      return d.device;
    }
  }
  printer = 0;
  return DosDevice::kNone;
}

DosSplit SplitDosName(std::string_view name, bool wildcards) {
  if (name.empty() || name.size() > kMaxName) BadName(name);
  DosSplit split;
  std::string_view rest = name;
  std::string root;  // where `..` stops; empty when it does not
  if (rest.size() >= 2 && rest[1] == ':') {
    const char letter = DosUpper(rest[0]);
    if (letter < 'A' || letter > 'Z') BadName(name);
    split.drive = letter - 'A';
    const std::string& mapped = TheMachine().dos().settings().drives[split.drive];
    if (mapped.empty()) PathNotFound(name);
    // A drive's current directory is its root.
    split.directory = mapped;
    root = mapped;
    rest.remove_prefix(2);
  } else if (IsSeparator(rest[0])) {
    split.directory = "/";
    root = "/";
  }

  std::vector<std::string_view> components;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end]))
      ++end;
    if (end > start) components.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  if (!components.empty() && (rest.empty() || !IsSeparator(rest.back()))) {
    split.last = std::string(components.back());
    components.pop_back();
  }

  // The last component may end in the colon of a device name.
  std::string_view last_checked = split.last;
  if (!last_checked.empty() && last_checked.back() == ':') last_checked.remove_suffix(1);
  for (unsigned char c : last_checked) {
    if (IsBadByte(c, wildcards)) BadName(name);
  }
  for (std::string_view c : components) {
    for (unsigned char b : c) {
      if (IsBadByte(b, false)) BadName(name);
    }
  }

  int depth = 0;  // below `root`
  for (std::string_view c : components) {
    if (c == ".") continue;
    if (c == "..") {
      if (!root.empty() && depth == 0) {
        if (root == "/") continue;  // the host's root is its own parent
        PathNotFound(name);
      }
      split.directory = JoinHostPath(split.directory, "..");
      --depth;
      continue;
    }
    const std::string_view stored = StoredName(c);
    if (stored.empty()) BadName(name);
    struct stat st;
    bool have_stat = false;
    const std::string found = FindEntry(split.directory, stored, st, have_stat);
    if (found.empty()) PathNotFound(name);
    split.directory = JoinHostPath(split.directory, found);
    if (!have_stat && stat(split.directory.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) PathNotFound(name);
      ThrowFileError(errno, split.directory);
    }
    if (!S_ISDIR(st.st_mode)) PathNotFound(name);
    ++depth;
  }
  split.directory_is_root = !root.empty() && depth == 0;
  return split;
}

DosPath ResolveDosName(std::string_view name) {
  const DosSplit split = SplitDosName(name);
  DosPath path;
  if (split.last.empty() || split.last == "." || split.last == "..") {
    // The name is a directory itself.
    path.host = split.last.empty() ? split.directory : JoinHostPath(split.directory, split.last);
    if (path.host.empty()) path.host = ".";
    if (split.last == ".." && split.directory_is_root && split.drive >= 0) PathNotFound(name);
    struct stat st;
    path.exists = stat(path.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    path.drive_root = split.directory_is_root && split.last.empty() && split.drive >= 0;
    return path;
  }
  const std::string_view stored = StoredName(split.last);
  path.device = DeviceName(stored, path.printer);
  if (path.device == DosDevice::kPrinter) {
    path.host = TheMachine().dos().settings().printers[path.printer - 1];
    path.exists = true;
    return path;
  }
  if (path.device != DosDevice::kNone) {
    path.exists = true;
    return path;
  }
  if (stored.empty() || stored.back() == ':') BadName(name);
  const std::string found = FindInDirectory(split.directory, stored);
  path.exists = !found.empty();
  path.host = JoinHostPath(split.directory, path.exists ? found : std::string(stored));
  return path;
}

}  // namespace platform
