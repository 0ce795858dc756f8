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
#include "kit/startup/text_format.h"
#include "platform/dos/file.h"
#include "platform/dos/file_replacement.h"
#include "platform/errors.h"
#include "platform/runtime/byte_source.h"
#include "platform/runtime/little_endian.h"
#include "platform/runtime/mbf.h"
#include "platform/runtime/number_text.h"
#include "platform/runtime/numeric_value.h"
#include "platform/runtime/text_reader.h"

namespace kit {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLf = "\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// An old line longer than the runtime's longest string is never kept: it
// could not have been read whole.
constexpr size_t kLongestKeptLine = platform::TextReader::kMaxText;

const std::string& DropFilePath() {
  return TheDoorState().DropFilePath;
}

// ---------------------------------------------------------------------------
// The old file.

// The first lines of the old file as they stand, each with the line end it
// had, and where the lines after them begin. A line is every byte up to LF,
// less a CR right before it.
struct OldLine {
  std::optional<std::string> text;  // nullopt: too long to keep
  bool cr_lf = false;               // ended by CR LF (else by LF, or by the end)
  bool ended = false;               // had a line end at all
};
struct OldText {
  std::vector<OldLine> lines;
  bool byte_order_mark = false;  // a UTF-8 mark before the first line
  bool has_rest = false;
  int64_t rest_offset = 0;
};

OldText ScanOldLines(platform::DosFile& file, size_t wanted) {
  OldText old;
  std::string line;
  bool too_long = false;
  int64_t offset = 0;
  uint8_t buffer[4096];
  auto finish_line = [&](bool ended) {
    OldLine done;
    done.ended = ended;
    if (ended && !line.empty() && line.back() == '\r') {
      done.cr_lf = true;
      line.pop_back();
    }
    if (!too_long) done.text = std::move(line);
    old.lines.push_back(std::move(done));
    line.clear();
    too_long = false;
  };
  while (old.lines.size() < wanted) {
    const size_t got = file.Read(buffer, sizeof buffer);
    if (got == 0) break;
    size_t i = 0;
    for (; i < got && old.lines.size() < wanted; ++i) {
      const char c = static_cast<char>(buffer[i]);
      if (c == '\n') {
        finish_line(true);
      } else if (line.size() < kLongestKeptLine + 2) {  // room for a CR
        line += c;
      } else {
        too_long = true;
        line.back() = c;  // keeps whether the last byte is a CR
      }
    }
    offset += static_cast<int64_t>(i);
    if (old.lines.size() == wanted && i < got) {
      old.has_rest = true;
      old.rest_offset = offset;
    }
  }
  if (old.lines.size() < wanted && (!line.empty() || too_long)) {
    finish_line(false);  // a last line without its line end
  } else if (old.lines.size() == wanted && !old.has_rest) {
    // Anything after the last owned line end is the rest.
    uint8_t probe;
    if (file.Read(&probe, 1) == 1) {
      old.has_rest = true;
      old.rest_offset = offset;
    }
  }
  if (!old.lines.empty() && old.lines[0].text && old.lines[0].text->starts_with(kByteOrderMark)) {
    old.byte_order_mark = true;
    old.lines[0].text->erase(0, kByteOrderMark.size());
  }
  return old;
}

// The line end the file uses: that of its first line, CR LF when it has
// none. Lines the write-back adds end so.
std::string_view FileLineEnd(const OldText& old) {
  if (old.lines.empty() || !old.lines[0].ended) return kCrLf;
  return old.lines[0].cr_lf ? kCrLf : kLf;
}

// The values of the old file taken as the reader takes them; those past its
// end are empty.
std::vector<TextValue> ReadOldValues(const TextFormat& format) {
  std::vector<TextValue> values;
  try {
    platform::DosFile file(DropFilePath(), platform::OpenMode::kInput);
    platform::WithoutByteOrderMark source(file);
    platform::TextReader in(source);
    TakeValues(in, format, values);
  } catch (const platform::DosError& error) {
    if (error.number != platform::kInputPastEnd && error.number != platform::kFileNotFound) throw;
  }
  values.resize(format.fields.size());
  return values;
}

void AppendRest(platform::DosFile& file, std::string& out) {
  uint8_t buffer[8192];
  while (const size_t got = file.Read(buffer, sizeof buffer))
    out.append(reinterpret_cast<const char*>(buffer), got);
}

// Writes the owned lines of `format`, each kept from the old file when it
// already holds its value and ended as it was, then every line after them
// as it was, and puts the new file in the old one's place with one write.
void RewriteTextFile(const TextFormat& format) {
  const std::vector<TextValue> values = ReadOldValues(format);
  platform::DosFile old_file(DropFilePath(), platform::OpenMode::kInput);
  const OldText old = ScanOldLines(old_file, format.fields.size());
  const DoorState& s = TheDoorState();
  const std::string_view file_end = FileLineEnd(old);
  std::string out;
  if (old.byte_order_mark) out += kByteOrderMark;
  for (size_t i = 0; i < format.fields.size(); ++i) {
    const OwnedLine line = format.fields[i].write(s, values[i], values);
    const OldLine* was = i < old.lines.size() ? &old.lines[i] : nullptr;
    const bool keep =
        was != nullptr && was->text && HoldsSameValue(*was->text, line, format.whole_lines);
    out += keep ? *was->text : line.text;
    out += was != nullptr && was->ended ? (was->cr_lf ? kCrLf : kLf) : file_end;
  }
  if (old.has_rest) {
    old_file.Seek(old.rest_offset);
    AppendRest(old_file, out);
  }
  old_file.Close();
  platform::FileReplacement replacement(DropFilePath());
  replacement.Write(out);
  replacement.Commit();
}

// ---------------------------------------------------------------------------
// PCBOARD.SYS.

using Record = std::string;

uint8_t* At(Record& r, RecordField f) {
  return reinterpret_cast<uint8_t*>(r.data()) + f.offset;
}

std::string PadOrCut(std::string_view text, size_t width) {
  std::string fixed(text.substr(0, width));
  fixed.resize(width, ' ');
  return fixed;
}

void Put(Record& r, RecordField f, std::string_view bytes) {
  r.replace(f.offset, f.length, PadOrCut(bytes, f.length));
}

// A PCBOARD.SYS switch in the form PCBoard writes: "-1" on, " 0" off (the
// value as STR$ gives it); a switch whose value did not change keeps the
// bytes it had, whichever form they were in.
void PutSwitch(Record& r, RecordField f, int32_t value) {
  const std::string old = r.substr(f.offset, f.length);
  if (WholeNumber(TextNumber(old)) == value) return;
  Put(r, f, platform::NumberText(value));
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
// its fields and writes the record and every byte after it to the new file
// with one write.
template <typename Patch>
void RewriteRecord(Patch patch) {
  platform::DosFile old_file(DropFilePath(), platform::OpenMode::kInput);
  Record out(kPcboardRecordLength, '\0');
  old_file.ReadFully(reinterpret_cast<uint8_t*>(out.data()), out.size());
  patch(out);
  AppendRest(old_file, out);
  old_file.Close();
  platform::FileReplacement replacement(DropFilePath());
  replacement.Write(out);
  replacement.Commit();
}

void RewritePcboard14() {
  using namespace pcb14;
  RewriteRecord([](Record& r) {
    const DoorState& s = TheDoorState();
    const int16_t credit = platform::GetInt16(At(r, kCreditMinutes));
    platform::PutInt32(At(r, kMemorizedMessage), s.Caller.MemorizedMessage);
    PutSwitch(r, kPageBell, s.PageBell);
    PutSwitch(r, kCallerAlarm, s.CallerAlarm);
    PutSysopFlag(r, kSysopFlag.offset);
    platform::PutInt16(At(r, kCreditMinutes), platform::ToInt16(credit + s.CreditMinutes));
    Put(r, kPassword, s.Caller.Password.View());
  });
}

void RewritePcboard12() {
  using namespace pcb12;
  RewriteRecord([](Record& r) {
    const DoorState& s = TheDoorState();
    PutSwitch(r, kPageBell, s.PageBell);
    PutSwitch(r, kCallerAlarm, s.CallerAlarm);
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
  RewriteTextFile(DoorSysFormatOf(DropFilePath()));
}

void RewriteCallInfo() {
  RewriteTextFile(CallInfoFormat());
}

void RewriteDorInfo() {
  RewriteTextFile(DorInfoFormat());
}

// A file that cannot be written back stays as it was; the door's end goes
// on, so the message is all there is.
template <typename Rewrite>
void WriteBackOrReport(Rewrite rewrite) {
  try {
    rewrite();
  } catch (const platform::DosError& error) {
    std::string text = "Could not write back ( " + ShownName(DropFilePath()) + " )!";
    if (!error.detail.empty()) text += " " + ShownName(error.detail, kShownDetailLength);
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
