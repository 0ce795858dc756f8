// DOS find-first (function 4Eh): the first directory entry that matches a
// pattern and an attribute mask, as the 43-byte DOS search record.
//
// The pattern's last component may hold `*` and `?`, matched as DOS matches
// them against the 8 + 3 form of each name: `*` fills the rest of its field
// with `?`, `?` matches any character or none at the end of a field, and a
// pattern without a dot has an empty extension (so `*` finds only names
// without one; `*.*` finds all). Host names with no 8.3 form take no part in
// a wildcard search; a pattern without wildcards finds its name the way an
// open does (as written, then ignoring case). Entries are visited in byte
// order of their host names, after `.` and `..` in a directory below a root.
//
// Attributes: a normal file always matches; hidden, system and directory
// entries only when their bit is in the mask. The host gives directory
// (10h), read-only (01h, no write permission for the owner) and archive
// (20h, every file). Device names (NUL, CON, LPTn) are found with attribute
// 40h in any directory that exists.
#ifndef PORTICO_PLATFORM_DOS_FIND_H_
#define PORTICO_PLATFORM_DOS_FIND_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

// The DOS search record:
//   00h  1  drive number (1 = A; 0 for the current directory)
//   01h 11  search template, name and extension blank padded, upper case
//   0Ch  1  search attributes
//   0Dh  2  entry number in the directory
//   0Fh  6  reserved (zero)
//   15h  1  attribute of the entry found
//   16h  2  time: hours << 11 | minutes << 5 | seconds / 2
//   18h  2  date: (year - 1980) << 9 | month << 5 | day
//   1Ah  4  size in bytes
//   1Eh 13  name.ext, upper case, ended and padded with zero bytes
using SearchRecord = std::array<uint8_t, 43>;

enum FindResult : int {
  kFound = 0,
  kFindFileNotFound = 2,
  kFindPathNotFound = 3,
  kNoMoreFiles = 18,
};

int FindFirst(std::string_view pattern, uint8_t attributes, SearchRecord& record);

}  // namespace platform

#endif  // PORTICO_PLATFORM_DOS_FIND_H_
