#include "kit/startup/pcboard_drop_file.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "kit/services/string_op.h"
#include "kit/startup/door_state.h"
#include "kit/startup/drop_file_reader.h"
#include "kit/startup/startup_message.h"
#include "platform/runtime/little_endian.h"
#include "platform/runtime/mbf.h"

namespace kit {
namespace {

std::string Text(const PcboardRecord& r, RecordField f) {
  return std::string(reinterpret_cast<const char*>(r.data()) + f.offset, f.length);
}

int16_t Int16(const PcboardRecord& r, RecordField f) {
  return platform::GetInt16(r.data() + f.offset);
}

int32_t Int32(const PcboardRecord& r, RecordField f) {
  return platform::GetInt32(r.data() + f.offset);
}

int32_t SwitchValue(const PcboardRecord& r, RecordField f) {
  return WholeNumber(TextNumber(Text(r, f)));
}

// "N" lets the sysop on after this caller, "X" exits to DOS; a blank
// leaves both switches as they start, off.
void ReadSysopFlag(DoorState& s, char flag) {
  if (flag == 'N') s.SysopNext = -1;
  if (flag == 'X') s.ExitAfterCall = -1;
}

// Only COM1 is told apart; "COM0:" and "COM :" are a local call.
void DecidePort(DoorState& s) {
  s.ComPort = s.PortName == "COM1:" ? 1 : 2;
  if (s.PortName == "COM0:" || s.PortName == "COM :") {
    s.BaudRate = 1;
    s.ComPort = 0;
  }
}

}  // namespace

void ReadPcboard14() {
  using namespace pcb14;
  BeginDropFileRead();
  const PcboardRecord r = ReadDropFileRecord();
  DoorState& s = TheDoorState();

  int32_t speed = WholeNumber(TextNumber(Text(r, kPortSpeed)));
  if (speed == 0) speed = WholeNumber(TextNumber(Text(r, kConnectSpeed)));
  s.BaudRate = r[kConnectSpeed.offset] == 'L' ? 1 : speed;

  s.Caller.Password = Text(r, kPassword);
  s.Caller.DownloadLimitK = Int16(r, kDownloadLimitK);
  s.Caller.Conference = r[kConference.offset];
  s.Caller.MemorizedMessage = Int32(r, kMemorizedMessage);
  s.UserRecord = Int16(r, kUserRecord);
  const char digit = static_cast<char>(r[kPortDigit.offset]);
  if ((digit < '0' || digit > '9') && digit != ' ') {
    FailStartup("Drop file ( " + ShownName(s.DropFilePath) + " ) byte " +
                std::to_string(kPortDigit.offset) + ": port \"" + ShownName(Text(r, kPortDigit)) +
                "\" is no port number!");
  }
  s.PortName = "COM" + Text(r, kPortDigit) + ":";
  s.CallerName = WithoutTrailingBlanks(Text(r, kCallerName));
  s.CallerFirstName = FirstName(s.CallerName);

  const char graphics = static_cast<char>(r[kGraphics.offset]);
  s.AnsiMode = graphics == 'Y';
  if (graphics == '7') s.DataBits = 7;
  s.MinutesAllowed = Int16(r, kMinutesLeft);
  DecidePort(s);

  s.PageBell = SwitchValue(r, kPageBell);
  s.CallerAlarm = SwitchValue(r, kCallerAlarm);
  ReadSysopFlag(s, static_cast<char>(r[kSysopFlag.offset]));
  s.NodeNumber = r[kNode.offset];
  FinishDropFileRead();
}

void ReadPcboard12() {
  using namespace pcb12;
  BeginDropFileRead();
  const PcboardRecord r = ReadDropFileRecord();
  DoorState& s = TheDoorState();

  s.BaudRate = r[kSpeed.offset] == 'L' ? 1 : WholeNumber(TextNumber(Text(r, kSpeed)));
  s.PortName = s.BbsKind == "PCB121" ? "COM1:" : s.BbsKind == "PCB122" ? "COM2:" : "";
  s.UserRecord = Int16(r, kUserRecord);
  s.CallerName = WithoutTrailingBlanks(Text(r, kCallerName));
  s.CallerFirstName = FirstName(s.CallerName);
  s.AnsiMode = r[kGraphics.offset] == 'Y';
  const double seconds = platform::DecodeMbfSingle(
      std::span<const uint8_t, 4>(r.data() + kSecondsLeft.offset, kSecondsLeft.length));
  s.SecondsAllowed = seconds;
  s.MinutesAllowed = std::floor(seconds / 60);
  DecidePort(s);

  s.PageBell = SwitchValue(r, kPageBell);
  s.CallerAlarm = SwitchValue(r, kCallerAlarm);
  ReadSysopFlag(s, static_cast<char>(r[kSysopFlag.offset]));
  // The record names no node: a PCBoard 12 system is one node.
  s.NodeNumber = 1;
  FinishDropFileRead();
}

}  // namespace kit
