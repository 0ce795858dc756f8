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

// The first name (in byte order) in `directory` that equals `component`
// ignoring case; empty when none.
std::string FindIgnoringCase(const std::string& directory, std::string_view component) {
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

// FindInDirectory; `have_stat` tells whether `st` already holds the stat of
// the entry, as it does when the name is there as written.
std::string FindEntry(const std::string& directory, std::string_view component, struct stat& st,
                      bool& have_stat) {
  const std::string as_written = JoinHostPath(directory, component);
  have_stat = stat(as_written.c_str(), &st) == 0;
  if (have_stat) return std::string(component);
  return FindIgnoringCase(directory, component);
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

namespace {

// A DOS name read as text, before any host lookup: where it starts, its
// directory components and its last component.
struct ParsedName {
  DosSplit split;  // directory: where the name starts; last as written
  std::vector<std::string_view> components;
  std::string root;  // where `..` stops; empty when it does not
};

ParsedName ParseDosName(std::string_view name, bool wildcards) {
  if (name.empty() || name.size() > kMaxName) BadName(name);
  ParsedName parsed;
  DosSplit& split = parsed.split;
  std::string_view rest = name;
  if (rest.size() >= 2 && rest[1] == ':') {
    const char letter = DosUpper(rest[0]);
    if (letter < 'A' || letter > 'Z') BadName(name);
    split.drive = letter - 'A';
    const std::string& mapped = TheMachine().dos().settings().drives[split.drive];
    if (mapped.empty()) PathNotFound(name);
    // A drive's current directory is its root.
    split.directory = mapped;
    parsed.root = mapped;
    rest.remove_prefix(2);
  } else if (IsSeparator(rest[0])) {
    split.directory = "/";
    parsed.root = "/";
  }

  std::vector<std::string_view>& components = parsed.components;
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
  return parsed;
}

// The host directory the components name when each is there as written,
// joined without looking at the host; false when the components hold one
// the lookup would refuse (an empty one, `..` above a drive's root), which
// the lookup then reports. `lookups` counts the components looked up.
bool AsWrittenDirectory(const ParsedName& parsed, std::string& directory, int& depth,
                        int& lookups) {
  directory = parsed.split.directory;
  depth = 0;
  lookups = 0;
  for (std::string_view c : parsed.components) {
    if (c == ".") continue;
    if (c == "..") {
      if (!parsed.root.empty() && depth == 0) {
        if (parsed.root == "/") continue;
        return false;
      }
      directory = JoinHostPath(directory, "..");
      --depth;
      continue;
    }
    const std::string_view stored = StoredName(c);
    if (stored.empty()) return false;
    directory = JoinHostPath(directory, stored);
    ++depth;
    ++lookups;
  }
  return true;
}

// Looks the directory components up on the host, one at a time. Sets
// `as_written` when every one was there as written.
DosSplit ResolveDirectories(std::string_view name, const ParsedName& parsed, bool& as_written) {
  DosSplit split = parsed.split;
  const std::string& root = parsed.root;
  // Most names are written as the host has them: one stat of the whole
  // directory then stands for a lookup of each component.
  std::string directory;
  int depth = 0;
  int lookups = 0;
  if (AsWrittenDirectory(parsed, directory, depth, lookups)) {
    struct stat st;
    if (lookups == 0 || (stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
      split.directory = std::move(directory);
      split.directory_is_root = !root.empty() && depth == 0;
      as_written = true;
      return split;
    }
  }
  as_written = false;
  depth = 0;  // below `root`
  for (std::string_view c : parsed.components) {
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

// The last component names a file (not a directory or a device), so that
// it may be looked up as written.
bool NamesAFile(std::string_view stored, std::string_view last) {
  int printer = 0;
  return !last.empty() && last != "." && last != ".." && !stored.empty() && stored.back() != ':' &&
         DeviceName(stored, printer) == DosDevice::kNone;
}

}  // namespace

DosSplit SplitDosName(std::string_view name, bool wildcards) {
  bool as_written = false;
  return ResolveDirectories(name, ParseDosName(name, wildcards), as_written);
}

std::string AsWrittenHostPath(std::string_view name) {
  const ParsedName parsed = ParseDosName(name, false);
  const std::string_view stored = StoredName(parsed.split.last);
  if (!NamesAFile(stored, parsed.split.last)) return {};
  std::string directory;
  int depth = 0;
  int lookups = 0;
  if (!AsWrittenDirectory(parsed, directory, depth, lookups)) return {};
  return JoinHostPath(directory, stored);
}

DosPath ResolveDosName(std::string_view name) {
  const ParsedName parsed = ParseDosName(name, false);
  DosPath path;
  const std::string_view stored = StoredName(parsed.split.last);
  std::string directory;
  int depth = 0;
  int lookups = 0;
  // A file there as written is found with one stat of its whole path.
  const bool file_as_written = NamesAFile(stored, parsed.split.last) &&
                               AsWrittenDirectory(parsed, directory, depth, lookups);
  if (file_as_written) {
    path.host = JoinHostPath(directory, stored);
    struct stat st;
    if (stat(path.host.c_str(), &st) == 0) {
      path.exists = true;
      return path;
    }
  }
  bool directory_as_written = false;
  const DosSplit split = ResolveDirectories(name, parsed, directory_as_written);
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
  // Not there as written (the stat above said so): only another case can be.
  const std::string found = file_as_written && directory_as_written
                                ? FindIgnoringCase(split.directory, stored)
                                : FindInDirectory(split.directory, stored);
  path.exists = !found.empty();
  path.host = JoinHostPath(split.directory, path.exists ? found : std::string(stored));
  return path;
}

}  // namespace platform
