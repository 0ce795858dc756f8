#include "kit/services/drop_file_write_back.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/startup/door_state.h"
#include "kit/startup/drop_file_reader.h"
#include "kit/startup/pcboard_drop_file.h"
#include "kit/startup/startup_message.h"
#include "kit/startup/text_drop_files.h"
#include "platform/dos/file.h"
#include "platform/dos/file_replacement.h"
#include "platform/errors.h"
#include "platform/runtime/mbf.h"
#include "platform/runtime/number_text.h"
#include "platform/runtime/numeric_value.h"
#include "platform/runtime/text_reader.h"

namespace kit {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// An old line longer than the runtime's longest string is never kept: it
// could not have been read whole.
constexpr size_t kLongestKeptLine = platform::TextReader::kMaxText;

const std::string& DropFilePath() {
  return TheDoorState().DropFilePath;
}

// ---------------------------------------------------------------------------
// Value forms.

// A number as PRINT # writes it: the sign or a blank, the digits, a blank.
std::string Number(int32_t value) {
  return platform::PrintNumberText(value);
}
// Single precision, as the minute fields are held.
std::string Single(double value) {
  return platform::PrintNumberText(platform::ToSingle(value));
}
std::string Double(double value) {
  return platform::PrintNumberText(value);
}

template <size_t N>
std::string Fixed(const FixedText<N>& field) {
  return field.Text();
}

// A PCBOARD.SYS switch: its value without blanks, left in its two bytes.
std::string FlagText(int32_t value) {
  std::string text = platform::NumberText(value);
  text.erase(0, text.find_first_not_of(' '));
  text.resize(2, ' ');
  return text;
}

// What is really left, from the log-off moment: whole minutes as the caller
// was shown them (a part of a minute counting, as the BBS's whole minutes
// were counted), seconds without their fraction.
double MinutesLeftForBbs() {
  return MinutesLeftNow();
}
double SecondsLeftForBbs() {
  return std::floor(SecondsLeftNow());
}

// ---------------------------------------------------------------------------
// The old file.

// The first lines of the old file as they stand, and where the lines after
// them begin. A line is every byte up to LF, less a CR right before it.
struct OldText {
  std::vector<std::optional<std::string>> lines;  // nullopt: too long to keep
  bool has_rest = false;
  int64_t rest_offset = 0;
};

OldText ScanOldLines(platform::DosFile& file, size_t wanted) {
  OldText old;
  std::string line;
  bool too_long = false;
  int64_t offset = 0;
  uint8_t buffer[4096];
  while (old.lines.size() < wanted) {
    const size_t got = file.Read(buffer, sizeof buffer);
    if (got == 0) break;
    size_t i = 0;
    for (; i < got && old.lines.size() < wanted; ++i) {
      const char c = static_cast<char>(buffer[i]);
      if (c != '\n') {
        if (line.size() < kLongestKeptLine + 1) {
          line += c;
        } else {
          too_long = true;
        }
        continue;
      }
      if (!line.empty() && line.back() == '\r' && !too_long) line.pop_back();
      if (too_long) {
        old.lines.emplace_back(std::nullopt);
      } else {
        old.lines.emplace_back(std::move(line));
      }
      line.clear();
      too_long = false;
    }
    offset += static_cast<int64_t>(i);
    if (old.lines.size() == wanted && i < got) {
      old.has_rest = true;
      old.rest_offset = offset;
      return old;
    }
  }
  if (old.lines.size() < wanted && (!line.empty() || too_long)) {
    // A last line without its line end.
    if (too_long) {
      old.lines.emplace_back(std::nullopt);
    } else {
      old.lines.emplace_back(std::move(line));
    }
    return old;
  }
  if (old.lines.size() == wanted) {
    // Anything after the last owned line end is the rest.
    uint8_t probe;
    if (file.Read(&probe, 1) == 1) {
      old.has_rest = true;
      old.rest_offset = offset;
    }
  }
  return old;
}

// The first values of the old file taken as the readers take them; the
// values past its end are empty.
std::vector<TextValue> ReadOldValues(std::initializer_list<Take> takes) {
  std::vector<TextValue> values(takes.size());
  try {
    platform::DosFile file(DropFilePath(), platform::OpenMode::kInput);
    platform::TextReader in(file);
    size_t i = 0;
    for (Take take : takes) {
      TextValue& v = values[i++];
      if (take == Take::kLine) v.text = in.ReadLine();
      if (take == Take::kItem) v.text = in.ReadItem();
      if (take == Take::kNumber) v.number = in.ReadNumber();
    }
  } catch (const platform::DosError& error) {
    if (error.number != platform::kInputPastEnd && error.number != platform::kFileNotFound) throw;
  }
  return values;
}

// ---------------------------------------------------------------------------
// Owned lines.

// How an owned line is read back, which says whether the old line already
// holds the value to be written.
enum class Form {
  kLine,       // the whole line, as read
  kItem,       // an item: leading blanks skipped, up to a comma
  kFixedItem,  // an item into a fixed text of `width`
  kFixedLine,  // a whole line into a fixed text of `width`
  kNumber,     // a number
  kSwitch,     // DOOR.SYS switch: "Y" / "N" or a number
};

struct OwnedLine {
  std::string text;  // the line as the kit writes it
  Form form;
  size_t width = 0;
};

std::string_view WithoutLeadingBlanks(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view WithoutOuterBlanks(std::string_view text) {
  text = WithoutLeadingBlanks(text);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// An item that a reader takes whole from its line: no comma shifts what
// follows and no quote changes where it ends.
bool IsWholeItem(std::string_view line) {
  const std::string_view item = WithoutLeadingBlanks(line);
  return line.find(',') == std::string_view::npos && (item.empty() || item.front() != '"');
}

std::string PadOrCut(std::string_view text, size_t width) {
  std::string fixed(text.substr(0, width));
  fixed.resize(width, ' ');
  return fixed;
}

bool HoldsSameValue(const std::string& old, const OwnedLine& line) {
  switch (line.form) {
    case Form::kLine:
      return old == line.text;
    case Form::kItem:
      return IsWholeItem(old) && WithoutLeadingBlanks(old) == line.text;
    case Form::kFixedItem:
      return IsWholeItem(old) && PadOrCut(WithoutLeadingBlanks(old), line.width) == line.text;
    case Form::kFixedLine:
      return PadOrCut(old, line.width) == line.text;
    case Form::kNumber: {
      // A number item also ends at a blank, so a blank inside would shift.
      const std::string_view number = WithoutOuterBlanks(old);
      return IsWholeItem(old) && !number.empty() && number.find(' ') == std::string_view::npos &&
             platform::NumericValue(number) == platform::NumericValue(line.text);
    }
    case Form::kSwitch:
      return IsWholeItem(old) &&
             ParseDoorSysSwitch(old).value == ParseDoorSysSwitch(line.text).value;
  }
  return false;
}

// Writes the owned lines that `build` makes from the old file, each kept
// from the old file when it already holds its value, then every line after
// them as it was, and puts the new file in the old one's place.
template <typename Build>
void RewriteTextFile(size_t owned_count, Build build) {
  platform::DosFile old_file(DropFilePath(), platform::OpenMode::kInput);
  const OldText old = ScanOldLines(old_file, owned_count);
  const std::vector<OwnedLine> owned = build(old);
  platform::FileReplacement out(DropFilePath());
  for (size_t i = 0; i < owned.size(); ++i) {
    const bool keep =
        i < old.lines.size() && old.lines[i] && HoldsSameValue(*old.lines[i], owned[i]);
    out.Write(keep ? *old.lines[i] : owned[i].text);
    out.Write(kLineEnd);
  }
  if (old.has_rest) {
    old_file.Seek(old.rest_offset);
    uint8_t buffer[8192];
    while (const size_t got = old_file.Read(buffer, sizeof buffer)) {
      out.Write(std::string_view(reinterpret_cast<const char*>(buffer), got));
    }
  }
  old_file.Close();
  out.Commit();
}

// The form of a DOOR.SYS switch line in the old file: "Y" / "N" stays so.
bool OldSwitchIsYesNo(const OldText& old, size_t line) {
  return line <= old.lines.size() && old.lines[line - 1] &&
         ParseDoorSysSwitch(*old.lines[line - 1]).yes_no;
}

OwnedLine Switch(int32_t value, bool yes_no) {
  if (yes_no) return {value != 0 ? "Y" : "N", Form::kSwitch};
  return {Number(value), Form::kSwitch};
}

// ---------------------------------------------------------------------------
// PCBOARD.SYS.

using Record = std::string;

void Put(Record& r, RecordField f, std::string_view bytes) {
  r.replace(f.offset, f.length, PadOrCut(bytes, f.length));
}

void PutInt16(Record& r, RecordField f, double value) {
  const int16_t v = platform::ToInt16(value);
  r[f.offset] = static_cast<char>(v & 0xFF);
  r[f.offset + 1] = static_cast<char>((v >> 8) & 0xFF);
}

int16_t GetInt16(const Record& r, RecordField f) {
  return static_cast<int16_t>(static_cast<uint8_t>(r[f.offset]) |
                              (static_cast<uint8_t>(r[f.offset + 1]) << 8));
}

void PutInt32(Record& r, RecordField f, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i)
    r[f.offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// "N" when the sysop is next, "X" (which wins) to exit after the call, a
// blank with both off; other values leave the byte as it was.
void PutSysopFlag(Record& r, size_t offset) {
  const DoorState& s = TheDoorState();
  if (s.SysopNext == -1) r[offset] = 'N';
  if (s.ExitAfterCall == -1) r[offset] = 'X';
  if (s.SysopNext == 0 && s.ExitAfterCall == 0) r[offset] = ' ';
}

// Reads record 1 (zero bytes where the file has none), lets `patch` change
// its fields and writes the record and every byte after it to the new file.
template <typename Patch>
void RewriteRecord(Patch patch) {
  platform::DosFile old_file(DropFilePath(), platform::OpenMode::kInput);
  Record record(kPcboardRecordLength, '\0');
  old_file.ReadFully(reinterpret_cast<uint8_t*>(record.data()), record.size());
  patch(record);
  platform::FileReplacement out(DropFilePath());
  out.Write(record);
  uint8_t buffer[8192];
  while (const size_t got = old_file.Read(buffer, sizeof buffer)) {
    out.Write(std::string_view(reinterpret_cast<const char*>(buffer), got));
  }
  old_file.Close();
  out.Commit();
}

void RewritePcboard14() {
  using namespace pcb14;
  RewriteRecord([](Record& r) {
    const DoorState& s = TheDoorState();
    const int16_t credit = GetInt16(r, kCreditMinutes);
    PutInt32(r, kMemorizedMessage, s.Caller.MemorizedMessage);
    Put(r, kPageBell, FlagText(s.PageBell));
    Put(r, kCallerAlarm, FlagText(s.CallerAlarm));
    PutSysopFlag(r, kSysopFlag.offset);
    PutInt16(r, kCreditMinutes, credit + s.CreditMinutes);
    Put(r, kPassword, s.Caller.Password.View());
  });
}

void RewritePcboard12() {
  using namespace pcb12;
  RewriteRecord([](Record& r) {
    const DoorState& s = TheDoorState();
    Put(r, kPageBell, FlagText(s.PageBell));
    Put(r, kCallerAlarm, FlagText(s.CallerAlarm));
    PutSysopFlag(r, kSysopFlag.offset);
    r[kSysopFlag.offset + 1] = ' ';
    // The seconds left already hold every credit, which moved the log-off
    // moment.
    const platform::MbfSingle seconds = platform::EncodeMbfSingle(SecondsLeftForBbs());
    r.replace(kSecondsLeft.offset, kSecondsLeft.length,
              std::string(reinterpret_cast<const char*>(seconds.data()), seconds.size()));
  });
}

void RewriteDoorSys() {
  const std::vector<TextValue> read =
      ReadOldValues({Take::kItem, Take::kNumber, Take::kNumber, Take::kItem, Take::kItem});
  DoorState& s = TheDoorState();
  s.DataBits = WholeNumber(read[2].number);
  RewriteTextFile(kDoorSysLines, [&](const OldText& old) {
    // The minutes beside the seconds are those seconds' whole minutes, so
    // the two lines agree and neither gives the BBS more than is left.
    const double seconds_left = SecondsLeftForBbs();
    const double left = std::floor(seconds_left / 60);
    // Neither 7 nor 8 data bits is still a line: "NG" keeps the lines after it
    // where they belong.
    const char* graphics = s.AnsiMode == 1 ? "GR" : s.DataBits == 7 ? "7E" : "NG";
    const CallerRecord& c = s.Caller;
    return std::vector<OwnedLine>{
        {read[0].text, Form::kItem},
        {Number(WholeNumber(read[1].number)), Form::kNumber},
        {Number(s.DataBits), Form::kNumber},
        // The BBS's node number as it wrote it: the kit counts itself node 1.
        {read[3].text, Form::kItem},
        {read[4].text, Form::kItem},
        Switch(s.DisplayFlag, OldSwitchIsYesNo(old, 6)),
        Switch(s.PrinterFlag, OldSwitchIsYesNo(old, 7)),
        Switch(s.PageBell, OldSwitchIsYesNo(old, 8)),
        Switch(s.CallerAlarm, OldSwitchIsYesNo(old, 9)),
        {s.CallerName, Form::kItem},
        {Fixed(c.City), Form::kFixedLine, 24},
        {Fixed(c.HomePhone), Form::kFixedItem, 13},
        {Fixed(c.BusinessPhone), Form::kFixedItem, 13},
        {Fixed(c.Password), Form::kFixedItem, 12},
        {Number(c.SecurityLevel), Form::kNumber},
        {Number(c.TimesOn), Form::kNumber},
        {Fixed(c.LastDateOn), Form::kFixedItem, 20},
        {Single(seconds_left), Form::kNumber},
        {Single(left), Form::kNumber},
        {graphics, Form::kItem},
        {Fixed(c.ExpertMode), Form::kFixedItem, 1},
        {Fixed(c.ConferenceFlags), Form::kFixedItem, 50},
        {Number(c.Conference), Form::kNumber},
        {Fixed(c.ExpirationText), Form::kFixedItem, 10},
        {Number(s.UserRecord), Form::kNumber},
        {Fixed(c.Protocol), Form::kFixedItem, 5},
        {Number(c.Uploads), Form::kNumber},
        {Number(c.Downloads), Form::kNumber},
        {Double(c.TotalDownloadBytes), Form::kNumber},
        {Double(c.DownloadLimitK), Form::kNumber},
    };
  });
}

void RewriteCallInfo() {
  const std::vector<TextValue> read = ReadOldValues({Take::kItem, Take::kNumber});
  const DoorState& s = TheDoorState();
  const CallerRecord& c = s.Caller;
  const double left = MinutesLeftForBbs();
  RewriteTextFile(kCallInfoLines, [&](const OldText&) {
    return std::vector<OwnedLine>{
        {s.CallerName, Form::kItem},
        {Single(read[1].number), Form::kNumber},
        {Fixed(c.City), Form::kFixedLine, 24},
        {Number(c.SecurityLevel), Form::kNumber},
        {Single(left), Form::kNumber},
        {s.AnsiMode == 1 ? "COLOR" : "MONO", Form::kItem},
        {Fixed(c.Password), Form::kFixedItem, 12},
        {Number(s.UserRecord), Form::kNumber},
        {Number(c.MinutesUsedToday), Form::kNumber},
        {Fixed(c.DoorStartTime), Form::kFixedItem, 5},
        {Fixed(c.LogonTime), Form::kFixedItem, 5},
        {Fixed(c.ConferenceFlags), Form::kFixedItem, 50},
        {Number(c.CallInfoLine13), Form::kNumber},
        {Double(c.CallInfoLine14), Form::kNumber},
        {Double(c.DownloadLimitK), Form::kNumber},
        {Double(c.TotalDownloadBytes), Form::kNumber},
        {Fixed(c.HomePhone), Form::kFixedItem, 13},
        {Fixed(c.LastDateOn), Form::kFixedItem, 20},
        {c.ExpertMode == "N" ? "NOVICE" : "EXPERT", Form::kItem},
        {Fixed(c.Protocol), Form::kFixedItem, 5},
        {Fixed(c.DirScanDate), Form::kFixedItem, 10},
        {Number(c.TimesOn), Form::kNumber},
        {Number(c.PageLength), Form::kNumber},
        {Number(c.CallInfoLine24), Form::kNumber},
        {Number(c.Uploads), Form::kNumber},
        {Number(c.Downloads), Form::kNumber},
        {platform::NumberText(s.DataBits), Form::kNumber},
        {s.BaudRate == 1 ? "LOCAL" : "REMOTE", Form::kItem},
        {"COM" + std::to_string(s.ComPort), Form::kItem},
    };
  });
}

void RewriteDorInfo() {
  const std::vector<TextValue> read =
      ReadOldValues({Take::kLine, Take::kLine, Take::kLine, Take::kLine, Take::kLine, Take::kNumber,
                     Take::kLine, Take::kLine, Take::kLine, Take::kNumber});
  DoorState& s = TheDoorState();
  s.AnsiMode = WholeNumber(read[9].number);
  RewriteTextFile(kDorInfoLines, [&](const OldText&) {
    return std::vector<OwnedLine>{
        {read[0].text, Form::kLine},
        {read[1].text, Form::kLine},
        {read[2].text, Form::kLine},
        {read[3].text, Form::kLine},
        {read[4].text, Form::kLine},
        {Single(read[5].number), Form::kNumber},
        {read[6].text, Form::kLine},
        {read[7].text, Form::kLine},
        {Fixed(s.Caller.City), Form::kFixedLine, 24},
        {Number(s.AnsiMode), Form::kNumber},
        {Number(s.Caller.SecurityLevel), Form::kNumber},
        {Single(MinutesLeftForBbs()), Form::kNumber},
    };
  });
}

// A file that cannot be written back stays as it was; the door's end goes
// on, so the message is all there is.
template <typename Rewrite>
void WriteBackOrReport(Rewrite rewrite) {
  try {
    rewrite();
  } catch (const platform::DosError& error) {
    std::string text = "Could not write back ( " + DropFilePath() + " )!";
    if (!error.detail.empty()) text += " " + error.detail;
    StartupMessage(text, LightRed);
  }
}

}  // namespace

void WriteBackPcboard14() {
  WriteBackOrReport(RewritePcboard14);
}
void WriteBackPcboard12() {
  WriteBackOrReport(RewritePcboard12);
}
void WriteBackDoorSys() {
  WriteBackOrReport(RewriteDoorSys);
}
void WriteBackCallInfo() {
  WriteBackOrReport(RewriteCallInfo);
}
void WriteBackDorInfo() {
  WriteBackOrReport(RewriteDorInfo);
}

void WriteBackDropFile() {
  const std::string& kind = TheDoorState().BbsKind;
  if (IsPcboard14(kind)) {
    WriteBackPcboard14();
  } else if (IsPcboard12(kind)) {
    WriteBackPcboard12();
  } else if (kind == "DOORSYS") {
    WriteBackDoorSys();
  } else if (kind == "WILDCAT") {
    WriteBackCallInfo();
  } else if (kind == "RBBS") {
    WriteBackDorInfo();
  }
}

}  // namespace kit
