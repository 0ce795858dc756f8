#include "platform/dos/find.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/names.h"
#include "platform/errors.h"
#include "platform/machine.h"

namespace platform {
namespace {

constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
constexpr uint8_t kDeviceEntry = 0x40;

// Offsets in the search record.
constexpr size_t kDriveAt = 0x00;
constexpr size_t kTemplateAt = 0x01;
constexpr size_t kSearchAttributesAt = 0x0C;
constexpr size_t kEntryNumberAt = 0x0D;
constexpr size_t kAttributeAt = 0x15;
constexpr size_t kTimeAt = 0x16;
constexpr size_t kDateAt = 0x18;
constexpr size_t kSizeAt = 0x1A;
constexpr size_t kNameAt = 0x1E;
constexpr size_t kNameLength = 13;

// A name in its directory-entry form: 8 name bytes and 3 extension bytes,
// blank padded.
using ShortName = std::array<char, 11>;

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

bool IsNameByte(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return false;
  static constexpr std::string_view kRefused = "\"*+,./:;<=>?[\\]|";
  return kRefused.find(static_cast<char>(c)) == std::string_view::npos;
}

// Fills one field of a pattern template: `*` turns the rest into `?`.
void FillField(std::string_view text, char* field, size_t width) {
  std::fill(field, field + width, ' ');
  for (size_t i = 0; i < text.size() && i < width; ++i) {
    if (text[i] == '*') {
      std::fill(field + i, field + width, '?');
      return;
    }
    field[i] = DosUpper(text[i]);
  }
}

ShortName Template(std::string_view pattern) {
  ShortName t;
  if (pattern == "." || pattern == "..") {
    t.fill(' ');
    std::copy(pattern.begin(), pattern.end(), t.begin());
    return t;
  }
  const size_t dot = pattern.find('.');
  FillField(pattern.substr(0, dot), t.data(), 8);
  FillField(dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1),
            t.data() + 8, 3);
  return t;
}

std::optional<ShortName> ShortForm(std::string_view name) {
  ShortName s;
  s.fill(' ');
  if (name == "." || name == "..") {
    std::copy(name.begin(), name.end(), s.begin());
    return s;
  }
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
  if (dot != std::string_view::npos && ext.empty()) return std::nullopt;
  for (unsigned char c : base) {
    if (!IsNameByte(c)) return std::nullopt;
  }
  for (unsigned char c : ext) {
    if (!IsNameByte(c)) return std::nullopt;
  }
  for (size_t i = 0; i < base.size(); ++i)
    s[i] = DosUpper(base[i]);
  for (size_t i = 0; i < ext.size(); ++i)
    s[8 + i] = DosUpper(ext[i]);
  return s;
}

bool Matches(const ShortName& pattern, const ShortName& name) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool AttributesPass(uint8_t entry, uint8_t mask) {
  if (mask == kVolumeLabel) return false;  // a label search; no volume has one here
  const uint8_t special = entry & (kHidden | kSystem | kDirectory);
  return (special & ~mask) == 0;
}

void PutWord(SearchRecord& r, size_t at, uint16_t v) {
  r[at] = static_cast<uint8_t>(v);
  r[at + 1] = static_cast<uint8_t>(v >> 8);
}

struct DosStamp {
  uint16_t time = 0;
  uint16_t date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
};

DosStamp StampOf(const std::tm& tm) {
  DosStamp s;
  const int year = tm.tm_year + 1900;
  if (year < 1980) return s;
  if (year > 2107) {
    s.date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    s.time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return s;
  }
  s.date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  s.time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return s;
}

DosStamp MachineStamp() {
  const WallTime w = TheMachine().Wall();
  std::tm tm{};
  tm.tm_year = w.year - 1900;
  tm.tm_mon = w.month - 1;
  tm.tm_mday = w.day;
  const int64_t seconds = w.micros_since_midnight / kMicrosPerSecond;
  tm.tm_hour = static_cast<int>(seconds / 3600);
  tm.tm_min = static_cast<int>(seconds / 60 % 60);
  tm.tm_sec = static_cast<int>(seconds % 60);
  return StampOf(tm);
}

struct Found {
  uint8_t attributes = 0;
  DosStamp stamp;
  uint32_t size = 0;
  std::string name;  // as the record shows it
  uint16_t entry_number = 0;
};

// What the record tells of a host entry, from one stat. Only directories
// and regular files are entries.
std::optional<Found> HostEntry(const std::string& host_path) {
  struct stat st;
  if (stat(host_path.c_str(), &st) != 0) return std::nullopt;
  Found found;
  if (S_ISDIR(st.st_mode)) {
    found.attributes = kDirectory;
  } else if (S_ISREG(st.st_mode)) {
    found.attributes = static_cast<uint8_t>(kArchive | ((st.st_mode & S_IWUSR) ? 0 : kReadOnly));
    found.size = static_cast<uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
  } else {
    return std::nullopt;
  }
  std::tm tm{};
  if (localtime_r(&st.st_mtime, &tm)) found.stamp = StampOf(tm);
  return found;
}

void FillRecord(SearchRecord& record, const DosSplit& split, const ShortName& pattern, uint8_t mask,
                const Found& found) {
  record.fill(0);
  record[kDriveAt] = static_cast<uint8_t>(split.drive + 1);
  std::copy(pattern.begin(), pattern.end(), record.begin() + kTemplateAt);
  record[kSearchAttributesAt] = mask;
  PutWord(record, kEntryNumberAt, found.entry_number);
  record[kAttributeAt] = found.attributes;
  PutWord(record, kTimeAt, found.stamp.time);
  PutWord(record, kDateAt, found.stamp.date);
  PutWord(record, kSizeAt, static_cast<uint16_t>(found.size));
  PutWord(record, kSizeAt + 2, static_cast<uint16_t>(found.size >> 16));
  for (size_t i = 0; i < found.name.size() && i < kNameLength - 1; ++i)
    record[kNameAt + i] = static_cast<uint8_t>(DosUpper(found.name[i]));
}

std::string DisplayName(const ShortName& s) {
  std::string name(s.begin(), s.begin() + 8);
  name.erase(name.find_last_not_of(' ') + 1);
  std::string ext(s.begin() + 8, s.end());
  ext.erase(ext.find_last_not_of(' ') + 1);
  return ext.empty() ? name : name + "." + ext;
}

int FindExact(const DosSplit& split, uint8_t mask, SearchRecord& record) {
  const ShortName pattern = Template(split.last);
  const std::string_view stored = StoredName(split.last);
  int printer = 0;
  if (DeviceName(stored, printer) != DosDevice::kNone) {
    std::string_view base = stored;
    if (base.back() == ':') base.remove_suffix(1);
    base = base.substr(0, base.find('.'));
    FillRecord(record, split, pattern, mask,
               Found{kDeviceEntry, MachineStamp(), 0, std::string(base), 0});
    return kFound;
  }
  if (stored.empty()) return kFindFileNotFound;
  const std::string host_name = FindInDirectory(split.directory, stored);
  if (host_name.empty()) return kFindFileNotFound;
  auto found = HostEntry(JoinHostPath(split.directory, host_name));
  if (!found || !AttributesPass(found->attributes, mask)) return kFindFileNotFound;
  found->name = host_name;
  FillRecord(record, split, pattern, mask, *found);
  return kFound;
}

int FindMatching(const DosSplit& split, uint8_t mask, SearchRecord& record) {
  const ShortName pattern = Template(split.last);
  std::unique_ptr<DIR, DirCloser> dir(
      opendir(split.directory.empty() ? "." : split.directory.c_str()));
  if (!dir) return kFindPathNotFound;
  std::vector<std::string> names;
  if (!split.directory_is_root) {
    names.push_back(".");
    names.push_back("..");
  }
  std::vector<std::string> listed;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") listed.emplace_back(name);
  }
  std::sort(listed.begin(), listed.end());
  names.insert(names.end(), listed.begin(), listed.end());

  for (size_t i = 0; i < names.size(); ++i) {
    const auto form = ShortForm(names[i]);
    if (!form || !Matches(pattern, *form)) continue;
    auto found = HostEntry(JoinHostPath(split.directory, names[i]));
    if (!found || !AttributesPass(found->attributes, mask)) continue;
    found->name = DisplayName(*form);
    found->entry_number = static_cast<uint16_t>(i);
    FillRecord(record, split, pattern, mask, *found);
    return kFound;
  }
  return kNoMoreFiles;
}

}  // namespace

int FindFirst(std::string_view pattern, uint8_t attributes, SearchRecord& record) {
  DosSplit split;
  try {
    split = SplitDosName(pattern, true);
  } catch (const DosError&) {
    return kFindPathNotFound;
  }
  if (split.last.empty()) return kFindPathNotFound;
  if (split.last == "." || split.last == ".." || HasWildcards(split.last))
    return FindMatching(split, attributes, record);
  return FindExact(split, attributes, record);
}

}  // namespace platform
