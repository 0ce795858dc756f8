// DOS file names on the host.
//
// A DOS name is read as DOS reads it: `\` and `/` both separate; `X:` at the
// front is a drive, mapped to a host directory through PORTICO_DRIVES (a
// drive that is not mapped names no file); a name without a drive is
// relative to the current directory, and one that starts with a separator
// is relative to the host's root. Each component is tried as written, then
// matched case-insensitively in its directory. A component that ends in a
// dot has an empty extension: the dot is dropped (`NOPAGEG.` is `NOPAGEG`);
// blanks at its end are the padding of DOS's 8 + 3 fields and are dropped
// too (`USERS ` is `USERS`).
// `..` never climbs above a drive's root. The device names LPT1-LPT3, NUL
// and CON (with any extension, or a trailing colon) name the device in any
// directory that exists, as on DOS.
#ifndef PORTICO_PLATFORM_DOS_NAMES_H_
#define PORTICO_PLATFORM_DOS_NAMES_H_

#include <string>
#include <string_view>

namespace platform {

enum class DosDevice { kNone, kNul, kCon, kPrinter };

struct DosPath {
  DosDevice device = DosDevice::kNone;
  int printer = 0;          // 1..3 for LPT1..LPT3
  std::string host;         // host path of the file (or of the printer)
  bool exists = false;      // the file (or directory) is on the host
  bool drive_root = false;  // the name is a drive's root directory itself
};

// Resolves a DOS name. Throws DosError 64 (bad file name) for an empty name
// or one with wildcards, control bytes or characters DOS refuses, and 76
// (path not found) when a directory on the way is missing, is a file, or the
// drive is not mapped. A missing last component is not an error: `exists`
// says whether it is there (opens for output create it at `host`).
DosPath ResolveDosName(std::string_view name);

// The host path of a DOS name that names a file (not a device or a
// directory) when every component is there as written, read from the name
// alone: nothing is looked up, so the caller finds out by using it; empty
// when the name needs ResolveDosName (a device, a directory, `..` above a
// drive's root). Throws as ResolveDosName does for a bad name or an
// unmapped drive.
std::string AsWrittenHostPath(std::string_view name);

// A DOS name cut at its last separator: the directory resolved on the host
// and the last component as written. Throws as ResolveDosName does; with
// `wildcards` the last component may hold `*` and `?` (find-first patterns).
struct DosSplit {
  std::string directory;           // host path; empty for the current directory
  std::string last;                // empty when the name ends at a directory
  int drive = -1;                  // 0 for A:, ...; -1 when the name has none
  bool directory_is_root = false;  // a drive's root or the host's root
};
DosSplit SplitDosName(std::string_view name, bool wildcards = false);

// The host name of `component` in `directory` ("" for the current one): as
// written when it is there, else the first (in byte order) whose name equals
// it ignoring case; empty when none.
std::string FindInDirectory(const std::string& directory, std::string_view component);

// Joins a directory ("" for the current one) and a name.
std::string JoinHostPath(const std::string& directory, std::string_view name);

// The device a last component names (LPT1, NUL, CON with any extension or a
// trailing colon), and for LPTn its number in `printer`.
DosDevice DeviceName(std::string_view component, int& printer);

// A component as DOS keeps it in a directory: without the dots and blanks
// that end it.
std::string_view StoredName(std::string_view component);

// The upper-case form of a byte as DOS compares names (ASCII letters only).
char DosUpper(char c);

}  // namespace platform

#endif  // PORTICO_PLATFORM_DOS_NAMES_H_
