#include "kit/startup/kit_startup.h"

#include <cstdlib>
#include <memory>

#include "drivers/dos_helpers.h"
#include "drivers/serial.h"
#include "kit/services/alerts.h"
#include "kit/services/console_feed.h"
#include "kit/services/string_op.h"
#include "kit/startup/door32_drop_file.h"
#include "kit/startup/door_state.h"
#include "kit/startup/pcboard_drop_file.h"
#include "kit/startup/startup_message.h"
#include "kit/startup/text_drop_files.h"
#include "platform/clock.h"
#include "platform/dos/file.h"
#include "platform/dos/names.h"
#include "platform/errors.h"
#include "platform/line.h"
#include "platform/machine.h"
#include "platform/runtime/byte_source.h"
#include "platform/runtime/number_text.h"
#include "platform/runtime/numeric_value.h"

namespace kit {
namespace {

// The drop file's name tells the BBS; anything else is PCBoard 14. The DOS
// packages wrote their names in upper case; DOOR32.SYS is written in lower
// case where file names have a case, so its name matches in any case.
struct KindBySuffix {
  const char* suffix;
  const char* kind;
  bool any_case;
};
constexpr KindBySuffix kKindsBySuffix[] = {
    {"PCBOARD.SYS", "PCB14", false},    {"DOOR.SYS", "DOORSYS", false},
    {"CALLINFO.BBS", "WILDCAT", false}, {"DORINFO1.DEF", "RBBS", false},
    {"DOOR32.SYS", "DOOR32", true},
};

// Keywords of the command line, in the order they are looked for: a later
// one found wins.
constexpr const char* kKeywords[] = {"PCB121", "PCB122", "DOORSYS", "RBBS", "WILDCAT", "DOOR32"};

// The sharing retry count while the door runs, and its pause.
constexpr int16_t kShareRetries = 5;
constexpr int16_t kShareRetryPause = 2;

// The rates the UART runs at, as the serial driver programs them.
constexpr int32_t kUartRates[] = {50,   75,   110,  134,  150,   300,   600,   1200,  1800,
                                  2000, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// A line that is a serial device: its modem lines are read, not told.
bool IsSerialDevice(int32_t com_port) {
  if (com_port < 1 || com_port > 2) return false;
  const platform::LineBackEnd* line = platform::TheMachine().line(com_port - 1);
  return line != nullptr && line->PollsModemLines();
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The open configuration file and the reader over it; the reader keeps a
// reference to the file, so all live together. A UTF-8 byte order mark at
// its start (editors on Linux write one) is no part of line 1.
struct OpenConfig {
  explicit OpenConfig(const std::string& name)
      : name(name), file(name, platform::OpenMode::kInput), source(file), reader(source) {}
  std::string name;
  platform::DosFile file;
  platform::WithoutByteOrderMark source;
  platform::TextReader reader;
};

struct ConfigSlot {
  std::unique_ptr<OpenConfig> config;
};

std::unique_ptr<OpenConfig>& Config() {
  return platform::TheMachine().Resident<ConfigSlot>().config;
}

// Lines 1 to 4 of the configuration file, whole.
void ReadKitLines(const std::string& name) {
  int line = 1;
  try {
    Config() = std::make_unique<OpenConfig>(name);
    platform::TextReader& in = Config()->reader;
    DoorState& s = TheDoorState();
    std::string lines[4];
    for (std::string& text : lines) {
      line = in.LineNumber();
      text = in.ReadLine();
    }
    s.DropFilePath = lines[0];
    s.SysopFirstName = lines[2];
    s.SysopLastName = lines[3];
  } catch (const platform::DosError& error) {
    Config().reset();
    if (error.number == platform::kInputPastEnd) {
      FailStartup("Configuration file ( " + ShownName(name) + " ) ends before line " +
                  std::to_string(line) + "!");
    }
    std::string text = "Could not read configuration file ( " + ShownName(name) + " )!";
    if (!error.detail.empty()) text += " " + ShownName(error.detail, kShownDetailLength);
    FailStartup(text);
  }
}

void DetectFileSharing() {
  DoorState& s = TheDoorState();
  int16_t share = 0;
  drivers::DetectShare(share);
  s.MultiNode = share != 0 ? 1 : 0;
  if (s.MultiNode == 1) {
    int16_t retries = kShareRetries;
    int16_t pause = kShareRetryPause;
    drivers::SetShareRetry(retries, pause);
  }
}

void RunDropFileReader() {
  const std::string& kind = TheDoorState().BbsKind;
  if (IsPcboard12(kind)) {
    ReadPcboard12();
  } else if (IsPcboard14(kind)) {
    ReadPcboard14();
  } else if (kind == "DOORSYS") {
    ReadDoorSys();
  } else if (kind == "RBBS") {
    ReadDorInfo();
  } else if (kind == "WILDCAT") {
    ReadCallInfo();
  } else if (kind == "DOOR32") {
    ReadDoor32();
  }
}

}  // namespace

std::string BbsKindFor(const std::string& drop_file_path, const std::string& command_line) {
  std::string kind = "PCB14";
  for (const KindBySuffix& k : kKindsBySuffix) {
    if (EndsWith(k.any_case ? UpperCase(drop_file_path) : drop_file_path, k.suffix)) {
      kind = k.kind;
    }
  }
  for (const char* keyword : kKeywords) {
    if (command_line.find(keyword) != std::string::npos) kind = keyword;
  }
  return kind;
}

int16_t BaudCode(int32_t baud_rate) {
  if (baud_rate <= 32767) return platform::ToInt16(baud_rate);
  switch (baud_rate) {
    case 38400:
      return -384;
    case 57600:
      return -576;
    case 76800:
      return -768;
    case 115200:
      return -1152;
    default:
      return 0;
  }
}

void KitStartup(const std::string& command_tail) {
  DoorState& s = TheDoorState();
  s.BbsKind = "PCB14";
  // First, so that a malformed alert variable stops the door before it
  // takes the caller's line.
  StartAlerts();
  std::string command_line = UpperCase(command_tail);
  command_line.erase(0, command_line.find_first_not_of(' '));
  const std::string name = command_line.substr(0, command_line.find(' '));
  if (name.empty()) {
    FailStartup("No configuration file given!", "Example: DOOR DOORCONF.CFG");
  }
  if (!DosFileExists(name))
    FailStartup("Configuration file ( " + ShownName(name) + " ) not found!");
  ReadKitLines(name);
  s.BbsKind = BbsKindFor(s.DropFilePath, command_line);
  DetectFileSharing();
  SetPresentationConstants();
  s.Caller.DoorStartTime = platform::TimeText(platform::TheMachine().Wall()).substr(0, 5);
  RunDropFileReader();
  // The names are shown to the caller as they are: a control byte in one
  // would reach the caller's terminal as part of a sequence.
  for (std::string* shown :
       {&s.CallerName, &s.CallerFirstName, &s.SysopName, &s.SysopFirstName, &s.SysopLastName}) {
    *shown = ShownName(*shown, shown->size());
  }
  s.CreditMinutes = 0;
  StartConsoleFeed();
}

platform::TextReader& ConfigFile() {
  if (!Config()) {
    throw platform::DosError{platform::kPathFileAccessError, 0, "no configuration file is open"};
  }
  return Config()->reader;
}

const std::string& ConfigFileName() {
  static const std::string kNone;
  return Config() ? Config()->name : kNone;
}

void CloseConfigFile() {
  Config().reset();
}

int32_t ProgrammableRate(int32_t baud_rate) {
  if (baud_rate <= 0) return kNoGivenRate;
  int32_t nearest = kUartRates[0];
  for (const int32_t rate : kUartRates) {
    const int64_t distance = std::abs(int64_t{rate} - baud_rate);
    const int64_t best = std::abs(int64_t{nearest} - baud_rate);
    if (distance <= best) nearest = rate;
  }
  return nearest;
}

void OpenCallerPort() {
  const DoorState& s = TheDoorState();
  int16_t port = platform::ToInt16(s.ComPort);
  const int32_t rate = ProgrammableRate(s.BaudRate);
  if (rate != s.BaudRate && IsSerialDevice(s.ComPort)) {
    ReportToSysop("COM" + std::to_string(s.ComPort) + ": " + std::to_string(s.BaudRate) +
                  " bit/s is no rate of the port; opened at " + std::to_string(rate));
  }
  int16_t baud = BaudCode(rate);
  // 7 data bits go with even parity (driver code 2), 8 with none; any other
  // width leaves all three 0, which the driver refuses.
  int16_t parity = 0;
  int16_t stop_bits = 0;
  int16_t data_bits = 0;
  if (s.DataBits == 7 || s.DataBits == 8) {
    parity = s.DataBits == 7 ? 2 : 0;
    stop_bits = 1;
    data_bits = static_cast<int16_t>(s.DataBits);
  }
  int16_t status = 0;
  drivers::ComSetBuffers(port, status);
  drivers::ComOpen(port, baud, parity, stop_bits, data_bits, status);
  if (status != 0) {
    FailStartup("Error " + platform::NumberText(int32_t{status}) + " " + " opening comm port");
  }
}

bool DosFileExists(const std::string& dos_name) {
  try {
    return platform::ResolveDosName(dos_name).exists;
  } catch (const platform::DosError&) {
    return false;  // a bad name or a missing directory: nothing is there
  }
}

}  // namespace kit
