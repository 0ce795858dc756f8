#include "door/activity_log.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "door/printer_flag.h"
#include "door/settings.h"
#include "kit/services/closing.h"
#include "kit/services/console_feed.h"
#include "kit/services/output.h"
#include "kit/services/string_op.h"
#include "kit/startup/door_state.h"
#include "kit/startup/startup_message.h"
#include "platform/clock.h"
#include "platform/dos/file.h"
#include "platform/dos/host_errors.h"
#include "platform/dos/names.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "platform/runtime/number_text.h"

namespace door {
namespace {

constexpr const char* kActivityLog = "BELLHOP.LOG";
constexpr const char* kErrorReportFile = "Bellhop.ERR";
constexpr const char* kLineEnd = "\r\n";
constexpr char kSeparatorMark = '*';
constexpr const char* kExitIndent = "      ";
constexpr const char* kExitEntry = " Exited Bellhop Door";
constexpr const char* kNoPrinter = "0";
constexpr double kPrinterOn = -1;

// An entry whose first ten characters are blank is a detail of the entry
// before it and gets a blank stamp of this width; the log line drops the
// entry's first five characters either way.
constexpr size_t kDetailIndent = 10;
constexpr size_t kDroppedColumns = 5;

constexpr const char* kFatalTitle = "A fatal error has occurred, Program Aborting.....";
constexpr const char* kFatalNotify = "Please Notify Sysop of this error:";
constexpr const char* kStderrPrefix = "bellhop: ";

// The report's pause before the door closes, and the line ends around it.
constexpr int kFatalLinesBefore = 3;
constexpr int kFatalPauseSeconds = 3;
constexpr int kFatalLinesAfter = 5;

// What reaches a log file of a text: control bytes as "?".
std::string ForLog(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    const auto code = static_cast<uint8_t>(c);
    if (code < 32 || code == 127) c = '?';
  }
  return safe;
}

// One line appended to a file in one write, on a descriptor opened for
// appending, so lines of several nodes never interleave.
void AppendLine(const std::string& dos_name, std::string_view line) {
  std::string bytes = ForLog(line);
  bytes += kLineEnd;
  platform::DosFile file(dos_name, platform::OpenMode::kAppend);
  file.Write(bytes);
  file.Close();
}

// On stderr, or after the run when the console is a terminal (whose screen
// goes with the program).
void WriteStderr(std::string_view text) {
  kit::ReportToSysop(kStderrPrefix + ForLog(text));
}

// The printer, opened for each entry. Only a printer device is opened: a
// printer line of PCBOARD.DAT that names none (an empty one gives "LPT")
// does not make a file of that name.
void PrintEntry(const std::string& device, std::string_view entry) {
  int printer = 0;
  if (platform::DeviceName(device, printer) != platform::DosDevice::kPrinter) {
    platform::ThrowDosError(platform::kDeviceUnavailable, "no printer device " + device);
  }
  std::string bytes = ForLog(entry);
  bytes += kLineEnd;
  platform::DosFile file(device, platform::OpenMode::kOutput);
  file.Write(bytes);
  file.Close();
}

// "mm-dd-yy (hh:mm) " from the clock.
std::string Stamp() {
  const platform::WallTime wall = platform::TheMachine().Wall();
  const std::string date = platform::DateText(wall);  // mm-dd-yyyy
  const std::string time = platform::TimeText(wall);  // hh:mm:ss
  return date.substr(0, 6) + date.substr(8, 2) + " (" + time.substr(0, 5) + ") ";
}

void AppendErrorReport(const std::string& report) {
  const platform::WallTime wall = platform::TheMachine().Wall();
  const std::string line =
      report + " on " + platform::DateText(wall) + " at " + platform::TimeText(wall);
  try {
    AppendLine(kErrorReportFile, line);
  } catch (const platform::DosError& error) {
    WriteStderr(std::string(kErrorReportFile) + " cannot be written: " + error.detail);
  }
}

// The door closes after a fatal error. Should the close itself fail (the
// drop file gone by now), the program still ends.
[[noreturn]] void CloseAfterFailure() {
  try {
    kit::CloseDoor();
  } catch (const platform::DosError& error) {
    WriteStderr("the door could not close: Error Number" +
                platform::NumberText(static_cast<int32_t>(error.number)) + ": " + error.detail);
  }
  throw platform::ProgramEnd{0};
}

}  // namespace

void RecordStartupFailure(const std::string& text) {
  AppendErrorReport(text);
}

LogText& LogField() {
  struct Field {
    LogText text;
  };
  return platform::TheMachine().Resident<Field>().text;
}

void Log(std::string_view text) {
  LogField() = text;
  WriteLogEntry();
}

void LogExited() {
  Log(kExitIndent + kit::TheDoorState().CallerName + kExitEntry);
}

void LogSeparator() {
  AppendLine(kActivityLog, std::string(kLogFieldLength, kSeparatorMark));
}

void WriteLogEntry() {
  const kit::DoorState& state = kit::TheDoorState();
  const DoorSettings& settings = TheDoorSettings();
  const std::string entry = LogField().Text();
  if (kit::IsPcboard14(state.BbsKind)) {
    AppendLine(settings.CallerLogPath, entry);
    if (settings.PrinterOn == kPrinterOn && settings.PrinterDevice != kNoPrinter) {
      try {
        PrintEntry(settings.PrinterDevice, entry);
      } catch (const platform::DosError& error) {
        if (!IsPrinterFailure(error.number)) throw;
        // The printer is closed by now; printing is switched off and the
        // entry still goes to BELLHOP.LOG.
        FatalError(error.number, error.location, error.detail);
      }
    }
  }
  const std::string text = kit::WithoutTrailingBlanks(entry);
  const bool detail = text.size() >= kDetailIndent && text.find_first_not_of(' ') >= kDetailIndent;
  const std::string stamp = detail ? std::string(kDetailIndent, ' ') : Stamp();
  const std::string rest = text.size() > kDroppedColumns ? text.substr(kDroppedColumns) : "";
  AppendLine(kActivityLog, stamp + rest);
}

bool IsPrinterFailure(int number) {
  return number == platform::kDeviceTimeout || number == platform::kDeviceFault ||
         number == platform::kOutOfPaper;
}

void FatalError(int number, int location, std::string_view detail) {
  if (IsPrinterFailure(number)) {
    ClearPrinterFlag(kit::TheDoorState().DropFilePath);
    TheDoorSettings().PrinterOn = 0;
    return;
  }
  const std::string report = "Error Number " + platform::NumberText(static_cast<int32_t>(number)) +
                             " at line " + platform::NumberText(static_cast<int32_t>(location));
  WriteStderr(detail.empty() ? report : report + ": " + std::string(detail));
  // Kept before anything reaches the line: a caller who hangs up while the
  // report is shown must not take the record of the failure along.
  AppendErrorReport(report);
  kit::KeepConsoleMessage();
  kit::NewLines(kFatalLinesBefore);
  kit::PrintColour(kFatalTitle, kit::Yes, kit::Yes, kit::Yellow);
  kit::PrintColour(kFatalNotify, kit::No, kit::Yes, kit::Yellow);
  kit::PrintColour(report, kit::No, kit::Yes, kit::Yellow);
  kit::DelaySeconds(kFatalPauseSeconds);
  kit::NewLines(kFatalLinesAfter);
  CloseAfterFailure();
}

}  // namespace door
