#include "door/settings.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "door/printer_flag.h"
#include "kit/services/string_op.h"
#include "kit/startup/door_state.h"
#include "kit/startup/startup_message.h"
#include "kit/startup/users_file.h"
#include "platform/clock.h"
#include "platform/dos/file.h"
#include "platform/dos/host_errors.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "platform/runtime/byte_source.h"
#include "platform/runtime/numeric_value.h"

namespace door {
namespace {

// The same messages as kit start-up gives for its own lines.
std::string EndedMessage(const std::string& config_name, int file_line) {
  return "Configuration file ( " + config_name + " ) ends before line " +
         std::to_string(file_line) + "!";
}
std::string UnreadableMessage(const std::string& config_name, const platform::DosError& error) {
  std::string text = "Could not read configuration file ( " + config_name + " )!";
  if (!error.detail.empty()) text += " " + error.detail;
  return text;
}

// What PCBOARD.DAT holds on the lines the door reads (counted from 1).
enum class DatField { kUserFile, kCallerLog, kNodeLogSwitch, kNodeLogSuffix, kPrinterPort };
struct DatLine {
  int line;
  DatField field;
};
constexpr DatLine kDatLines[] = {
    {29, DatField::kUserFile},      {30, DatField::kCallerLog},    {90, DatField::kNodeLogSwitch},
    {91, DatField::kNodeLogSuffix}, {119, DatField::kPrinterPort},
};
constexpr int kLastDatLine = 119;

// Line 90 "-1": the caller log's name goes on with the item of line 91 (the
// node's own log).
constexpr const char* kSwitchOn = "-1";
constexpr const char* kNoPrinter = "0";
constexpr const char* kPrinterPrefix = "LPT";

// The first comma-delimited item of a line, read as the runtime reads an
// item.
std::string FirstItem(const std::string& line) {
  if (line.empty()) return line;
  platform::StringSource source(line);
  platform::TextReader reader(source);
  return reader.ReadItem();
}

}  // namespace

DoorSettings& TheDoorSettings() {
  return platform::TheMachine().Resident<DoorSettings>();
}

void ReadDoorSettings(platform::TextReader& config, const std::string& config_name) {
  DoorSettings& s = TheDoorSettings();
  try {
    config.ReadNumber();  // not used, but the line must be there
    for (int day = 1; day <= 7; ++day)
      s.PageSchedule[day] = config.ReadItem();
    s.LevelsLine = config.ReadLine();
  } catch (const platform::DosError& error) {
    if (error.number != platform::kInputPastEnd)
      kit::FailStartup(UnreadableMessage(config_name, error));
    // A schedule line holding a comma gives two days, so the line that is
    // missing is where the reader stands, not a count of the door's lines.
    kit::FailStartup(EndedMessage(config_name, config.LineNumber()));
  }
}

std::vector<std::string> SplitList(std::string_view separator, std::string_view text,
                                   size_t slots) {
  std::string list = kit::WithoutTrailingBlanks(text);
  std::vector<std::string> pieces;
  if (list.empty()) return pieces;
  if (separator.empty()) {
    // Nothing to split at: the text is the one piece.
    if (slots > 0) pieces.push_back(list);
    return pieces;
  }
  if (!list.ends_with(separator)) list += separator;
  const size_t limit = std::min(slots, kMaxListPieces);
  size_t position = 0;
  while (pieces.size() < limit) {
    const size_t found = list.find(separator, position);
    if (found == std::string::npos) break;
    pieces.push_back(list.substr(position, found - position));
    position = found + separator.size();
  }
  return pieces;
}

int DayOfWeek(int year, int month, int day) {
  constexpr int kInvalid = 9;
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31) return kInvalid;
  if (year < 100) year += 1900;
  // Months from March = 1 to February = 12, so the leap day ends a year.
  month -= 2;
  if (month < 1) {
    month += 12;
    year -= 1;
  }
  const int century = year / 100;
  const int year_of_century = year % 100;
  // Single precision, as the formula was worked out; the product is floored
  // before the whole numbers are added.
  const float month_days = 2.6f * static_cast<float>(month) - 0.19f;
  const int t =
      static_cast<int>(std::floor(month_days)) + day + year_of_century + year_of_century / 4;
  const int r = century / 4 + t - 2 * century;
  int w = r % 7;
  if (w < 0) w += 7;
  return w + 1;
}

ClockReading TimeOfDay() {
  const platform::WallTime wall = platform::TheMachine().Wall();
  const std::string text = platform::TimeText(wall);  // hh:mm:ss
  ClockReading reading;
  reading.hour = platform::NumericValue(text.substr(0, 2));
  reading.minute = platform::NumericValue(text.substr(3, 2));
  reading.second = platform::NumericValue(text.substr(6, 2));
  reading.seconds_since_midnight =
      static_cast<int32_t>(std::floor(platform::SecondsSinceMidnight(wall)));
  return reading;
}

void ReadPcb14Extras() {
  kit::DoorState& state = kit::TheDoorState();
  DoorSettings& s = TheDoorSettings();
  s.PrinterOn = ReadPrinterFlag(state.DropFilePath);

  // PCBOARD.DAT lies beside PCBOARD.SYS.
  const std::string& drop = state.DropFilePath;
  const std::string dat_name = drop.substr(0, drop.size() >= 3 ? drop.size() - 3 : 0) + "DAT";
  std::string node_log_switch;
  std::string node_log_suffix;
  std::string printer_port;
  {
    platform::DosFile dat(dat_name, platform::OpenMode::kInput);
    platform::TextReader reader(dat);
    const DatLine* next = kDatLines;
    for (int line = 1; line <= kLastDatLine; ++line) {
      std::string text = reader.ReadLine();
      if (next == std::end(kDatLines) || line != next->line) continue;
      switch (next->field) {
        case DatField::kUserFile:
          state.UserFilePath = std::move(text);
          break;
        case DatField::kCallerLog:
          s.CallerLogPath = std::move(text);
          break;
        case DatField::kNodeLogSwitch:
          node_log_switch = std::move(text);
          break;
        case DatField::kNodeLogSuffix:
          node_log_suffix = FirstItem(text);
          break;
        case DatField::kPrinterPort:
          printer_port = std::move(text);
          break;
      }
      ++next;
    }
    dat.Close();
  }
  s.PrinterDevice = printer_port == kNoPrinter ? kNoPrinter : kPrinterPrefix + printer_port;
  if (node_log_switch == kSwitchOn) s.CallerLogPath += node_log_suffix;

  // The caller's level decides forced pages: a users file without the
  // caller's record is a failure of the run, not a level of 0.
  int status = 0;
  kit::ReadUserRecord(status);
  if (status == kit::kUsersFileNotFound || status == kit::kUsersFileNotSet ||
      status == kit::kUsersFileNoSuchRecord) {
    platform::ThrowDosError(platform::kFileNotFound,
                            status == kit::kUsersFileNoSuchRecord
                                ? "no record " + std::to_string(state.UserRecord) +
                                      " in the users file \"" + state.UserFilePath + "\""
                                : "users file \"" + state.UserFilePath + "\"");
  }
}

}  // namespace door
