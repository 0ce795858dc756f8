// DOOR32.SYS: eleven lines, one value each.
#include "kit/startup/door32_drop_file.h"

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "kit/startup/door_state.h"
#include "kit/startup/drop_file_reader.h"
#include "kit/startup/startup_message.h"
#include "platform/line_handover.h"
#include "platform/machine.h"

namespace kit {
namespace {

// How the BBS says the caller is connected (line 1).
enum CommType { kLocal = 0, kSerial = 1, kTelnet = 2 };

constexpr int kCommTypeLine = 1;
constexpr int kHandleLine = 2;
constexpr int kRateLine = 3;

// Over telnet the rate is only a figure the BBS writes. One the port cannot
// be set to (the serial driver's rates are these) would stop a telnet caller
// at the port's opening for nothing, so it is taken as the fastest of them.
constexpr int32_t kPortRates[] = {50,   75,   110,  134,  150,  300,   600,   1200,
                                  1800, 2000, 2400, 4800, 9600, 19200, 38400, 115200};
constexpr int32_t kNominalTelnetRate = 115200;

// Descriptor numbers beyond this are no handle a BBS hands over.
constexpr long kMaxHandle = INT_MAX;

// A value from the file as it is shown in a message: cut short, and with
// control bytes made visible, so junk in the file cannot garble the screen.
constexpr size_t kShownLength = 24;

double LineNumber(const TextValue& v) {
  return TextNumber(v.text);
}

std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  return text;
}

void Unused(DoorState&, const TextValue&) {}

constexpr TextField kDoor32[] = {
    {kCommTypeLine, Take::kLine, Unused},  // checked below: it decides the line
    {kHandleLine, Take::kLine, Unused},
    {kRateLine, Take::kLine, Unused},
    {4, Take::kLine, Unused},  // the BBS's name and version
    {5, Take::kLine,
     [](DoorState& s, const TextValue& v) { s.UserRecord = WholeNumber(LineNumber(v)); }},
    {6, Take::kLine,
     [](DoorState& s, const TextValue& v) { s.CallerName = WithoutTrailingBlanks(v.text); }},
    {7, Take::kLine, Unused},  // the caller's alias
    {8, Take::kLine,
     [](DoorState& s, const TextValue& v) { s.Caller.SecurityLevel = WholeNumber(LineNumber(v)); }},
    {9, Take::kLine, [](DoorState& s, const TextValue& v) { s.MinutesAllowed = LineNumber(v); }},
    // Emulation: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 the most graphics; every
    // one but plain ASCII understands ANSI.
    {10, Take::kLine,
     [](DoorState& s, const TextValue& v) {
       const int32_t emulation = WholeNumber(LineNumber(v));
       s.AnsiMode = emulation >= 1 && emulation <= 4 ? 1 : 0;
     }},
    {11, Take::kLine,
     [](DoorState& s, const TextValue& v) { s.NodeNumber = WholeNumber(LineNumber(v)); }},
};
static_assert(std::size(kDoor32) == kDoor32Lines);
// Read only: the file is never written back.
constexpr TextFormat kDoor32Format{kDoor32, true};

std::string Shown(const std::string& text) {
  std::string shown;
  for (const char c : text.substr(0, kShownLength)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  if (text.size() > kShownLength) shown += "...";
  return shown;
}

[[noreturn]] void FailAtLine(int line, const std::string& what) {
  FailStartup("Drop file ( " + ShownName(TheDoorState().DropFilePath) + " ) line " +
              std::to_string(line) + ": " + what + "!");
}

// The text without blanks around it, when it is a decimal number of digits
// only, no larger than `max`.
std::optional<long> Digits(const std::string& text, long max) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const size_t last = text.find_last_not_of(" \t");
  long value = 0;
  for (size_t i = first; i <= last; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > max) return std::nullopt;
  }
  return value;
}

CommType ParseCommType(const std::string& text) {
  const std::optional<long> type = Digits(text, kTelnet);
  if (!type) FailAtLine(kCommTypeLine, "comm type \"" + Shown(text) + "\" is not 0, 1 or 2");
  return static_cast<CommType>(*type);
}

bool PortTakes(int32_t rate) {
  for (const int32_t port_rate : kPortRates) {
    if (rate == port_rate) return true;
  }
  return false;
}

int32_t CallerRate(CommType type, const std::string& text) {
  const int32_t rate = WholeNumber(TextNumber(text));
  if (type == kTelnet && !PortTakes(rate)) return kNominalTelnetRate;
  // A serial line's rate is real: one the port cannot be set to is refused
  // when the port opens. 1 would mean local mode, so it is no rate either.
  return rate == 1 ? 0 : rate;
}

// The inherited descriptor the BBS names, as COM1's line. COM1's default
// device (the host named no line for COM1) gives way to it before it was
// ever opened.
void BridgeCom1(CommType type, const std::string& handle_text) {
  const std::optional<long> parsed = Digits(handle_text, kMaxHandle);
  if (!parsed) FailAtLine(kHandleLine, "handle \"" + Shown(handle_text) + "\" is no descriptor");
  const int handle = static_cast<int>(*parsed);
  const std::string problem = platform::BridgeHandleAsCom1(
      platform::TheMachine(), handle,
      type == kTelnet ? platform::Handover::kTelnet : platform::Handover::kSerial);
  if (!problem.empty())
    FailAtLine(kHandleLine, "handle " + std::to_string(handle) + " is " + problem);
}

}  // namespace

void ReadDoor32() {
  BeginDropFileRead();
  const std::vector<TextValue> values = ReadTextDropFile(kDoor32Format);
  DoorState& s = TheDoorState();
  const CommType type = ParseCommType(values[kCommTypeLine - 1].text);
  if (type == kLocal) {
    s.BaudRate = 1;
    s.ComPort = 0;
  } else {
    s.BaudRate = CallerRate(type, values[kRateLine - 1].text);
    s.ComPort = 1;
    if (!platform::HostSetCom1(platform::TheMachine())) {
      BridgeCom1(type, values[kHandleLine - 1].text);
    }
  }
  s.CallerFirstName = FirstName(s.CallerName);
  ApplyPageBellDefault(s);
  s.CallerAlarm = 0;
  FinishDropFileRead();
}

}  // namespace kit
