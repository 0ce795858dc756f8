// DOOR.SYS, read line by line in one of two layouts: the standard one of
// 52 lines that today's hosts write (page length on line 21), of which the
// door owns the first 31, and the older one of 30 owned lines without the
// page length, which the door wrote itself before.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "kit/startup/door_state.h"
#include "kit/startup/drop_file_reader.h"
#include "kit/startup/text_drop_files.h"
#include "kit/startup/text_format.h"
#include "platform/dos/file.h"
#include "platform/errors.h"
#include "platform/runtime/byte_source.h"
#include "platform/runtime/text_reader.h"

namespace kit {
namespace {

bool IsLocal(const DoorState& s) {
  return s.BaudRate == 1;
}

std::string_view WithoutOuterBlanks(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') + 1 - start);
}

// Line 1, the port text "COM1:" (or "COM1"): the port is the digit in its
// fourth place; "COM0" is a local call.
void StorePort(DoorState& s, const TextValue& v) {
  s.ComPort = WholeNumber(TextNumber(v.text.substr(std::min<size_t>(3, v.text.size()), 1)));
  if (v.text.compare(0, 4, "COM0") == 0) {
    s.BaudRate = 1;
    s.ComPort = 0;
  }
}

void StoreSpeed(DoorState& s, const TextValue& v) {
  if (!IsLocal(s)) s.BaudRate = WholeNumber(v.number);
}

// Line 5: "Y" locks the port at 19200; the standard layout gives the rate
// the port runs at (the DTE rate) as a number there, which then wins.
void StorePortRate(DoorState& s, const TextValue& v) {
  if (IsLocal(s)) return;
  if (v.text == "Y") s.BaudRate = 19200;
  if (const int32_t rate = WholeNumber(v.number); rate > 0) s.BaudRate = rate;
}

void StoreNode(DoorState& s, const TextValue& v) {
  s.NodeNumber = WholeNumber(v.number);
}

// Lines 6-9: a switch as a number or as "Y" / "N", written back in the form
// it had.
template <auto Member>
constexpr TextField Switch(int line) {
  return {line, Take::kItem,
          [](DoorState& s, const TextValue& v) { s.*Member = ParseDoorSysSwitch(v.text).value; },
          [](const DoorState& s, const TextValue& old, std::span<const TextValue>) {
            return SwitchLine(s.*Member, ParseDoorSysSwitch(old.text).yes_no);
          }};
}

constexpr TextField kSecondsLeft{
    18, Take::kNumber, [](DoorState& s, const TextValue& v) { s.SecondsAllowed = v.number; },
    [](const DoorState&, const TextValue&, std::span<const TextValue>) {
      return OwnedLine{SingleForm(SecondsLeftForBbs()), Form::kNumber};
    }};

// The minutes beside the seconds are those seconds' whole minutes, so the
// two lines agree and neither gives the BBS more than is left.
constexpr TextField kMinutesLeft{
    19, Take::kNumber, [](DoorState& s, const TextValue& v) { s.MinutesAllowed = v.number; },
    [](const DoorState&, const TextValue&, std::span<const TextValue>) {
      return OwnedLine{SingleForm(std::floor(SecondsLeftForBbs() / 60)), Form::kNumber};
    }};

// Line 20: "GR" is ANSI. Written back "GR" with ANSI, else "7E" with the 7
// data bits of line 3, else "NG" (also for data bits that are neither, so
// the line is never left out).
constexpr TextField kGraphics{
    20, Take::kItem,
    [](DoorState& s, const TextValue& v) { s.AnsiMode = WithoutOuterBlanks(v.text) == "GR"; },
    [](const DoorState& s, const TextValue&, std::span<const TextValue> file) {
      const int32_t data_bits = WholeNumber(file[3 - 1].number);
      return OwnedLine{s.AnsiMode == 1 ? "GR" : data_bits == 7 ? "7E" : "NG", Form::kItem};
    }};

// The first twenty lines are the same in both layouts.
constexpr std::array<TextField, 20> kFirstLines = {
    Passed(1, Take::kItem, StorePort),
    Passed(2, Take::kNumber, StoreSpeed),
    Passed(3, Take::kNumber,
           [](DoorState& s, const TextValue& v) { s.DataBits = WholeNumber(v.number); }),
    Passed(4, Take::kNumber, StoreNode),
    Passed(5, Take::kItem, StorePortRate),
    Switch<&DoorState::DisplayFlag>(6),
    Switch<&DoorState::PrinterFlag>(7),
    Switch<&DoorState::PageBell>(8),
    Switch<&DoorState::CallerAlarm>(9),
    Kept<OfState<&DoorState::CallerName>, Take::kItem>(10),
    Kept<OfCaller<&CallerRecord::City>, Take::kLine>(11),
    Kept<OfCaller<&CallerRecord::HomePhone>, Take::kItem>(12),
    Kept<OfCaller<&CallerRecord::BusinessPhone>, Take::kItem>(13),
    Kept<OfCaller<&CallerRecord::Password>, Take::kItem>(14),
    Kept<OfCaller<&CallerRecord::SecurityLevel>, Take::kNumber>(15),
    Kept<OfCaller<&CallerRecord::TimesOn>, Take::kNumber>(16),
    Kept<OfCaller<&CallerRecord::LastDateOn>, Take::kItem>(17),
    kSecondsLeft,
    kMinutesLeft,
    kGraphics,
};

// The fields after the page length, from line `first` on.
constexpr std::array<TextField, 10> LastLines(int first) {
  return {
      Kept<OfCaller<&CallerRecord::ExpertMode>, Take::kItem>(first),
      Kept<OfCaller<&CallerRecord::ConferenceFlags>, Take::kItem>(first + 1),
      Kept<OfCaller<&CallerRecord::Conference>, Take::kNumber>(first + 2),
      Kept<OfCaller<&CallerRecord::ExpirationText>, Take::kItem>(first + 3),
      Kept<OfState<&DoorState::UserRecord>, Take::kNumber>(first + 4),
      Kept<OfCaller<&CallerRecord::Protocol>, Take::kItem>(first + 5),
      Kept<OfCaller<&CallerRecord::Uploads>, Take::kNumber>(first + 6),
      Kept<OfCaller<&CallerRecord::Downloads>, Take::kNumber>(first + 7),
      Kept<OfCaller<&CallerRecord::TotalDownloadBytes>, Take::kNumber>(first + 8),
      Kept<OfCaller<&CallerRecord::DownloadLimitK>, Take::kNumber>(first + 9),
  };
}

template <size_t... N>
constexpr auto Join(const std::array<TextField, N>&... parts) {
  std::array<TextField, (N + ...)> all{};
  size_t at = 0;
  ((std::copy(parts.begin(), parts.end(), all.begin() + at), at += N), ...);
  return all;
}

constexpr std::array<TextField, 1> kPageLength = {
    Kept<OfCaller<&CallerRecord::PageLength>, Take::kNumber>(21)};
constexpr auto kStandardFields = Join(kFirstLines, kPageLength, LastLines(22));
constexpr auto kShortFields = Join(kFirstLines, LastLines(21));

static_assert(std::size(kStandardFields) == kDoorSysLines);
static_assert(std::size(kShortFields) == kDoorSysShortLines);

constexpr TextFormat kStandard{kStandardFields, true};
constexpr TextFormat kShort{kShortFields, true};

bool IsBlank(char c) {
  return c == ' ';
}

bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

DoorSysSwitch ParseDoorSysSwitch(const std::string& item) {
  size_t start = 0;
  while (start < item.size() && IsBlank(item[start]))
    ++start;
  size_t end = item.size();
  while (end > start && IsBlank(item[end - 1]))
    --end;
  if (end - start == 1) {
    const char c = item[start];
    if (c == 'Y' || c == 'y') return {-1, true};
    if (c == 'N' || c == 'n') return {0, true};
  }
  return {WholeNumber(TextNumber(item)), false};
}

const TextFormat& DoorSysFormat(std::string_view line21) {
  return IsDigits(WithoutOuterBlanks(line21)) ? kStandard : kShort;
}

const TextFormat& DoorSysFormatOf(const std::string& path) {
  std::string line21;
  try {
    platform::DosFile file(path, platform::OpenMode::kInput);
    platform::WithoutByteOrderMark source(file);
    platform::TextReader in(source);
    for (int line = 1; line <= 21 && !in.AtEnd(); ++line)
      line21 = in.ReadLine();
    if (in.LineNumber() <= 21) line21.clear();  // the file ends before line 21
  } catch (const platform::DosError&) {
    // The reader that follows reports the file.
  }
  return DoorSysFormat(line21);
}

void ReadDoorSys() {
  BeginDropFileRead();
  ReadTextDropFile(DoorSysFormatOf(TheDoorState().DropFilePath));
  DoorState& s = TheDoorState();
  s.CallerFirstName = FirstName(s.CallerName);
  if (s.NodeNumber < 1) s.NodeNumber = 1;
  FinishDropFileRead();
}

}  // namespace kit
