#include "door/settings.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "door/printer_flag.h"
#include "kit/startup/door_state.h"
#include "kit/startup/kit_startup.h"
#include "kit/startup/startup_message.h"
#include "kit/startup/users_file.h"
#include "platform/dos/file.h"
#include "platform/errors.h"
#include "platform/host/clock.h"
#include "platform/machine.h"
#include "platform/runtime/byte_source.h"
#include "platform/runtime/number_text.h"
#include "platform/runtime/numeric_value.h"

namespace door {
namespace {

// The door's lines of the configuration file, as a message names them.
constexpr const char* kDoorLineNames[] = {
    "the number after the sysop's name",
    "Sunday's schedule",
    "Monday's schedule",
    "Tuesday's schedule",
    "Wednesday's schedule",
    "Thursday's schedule",
    "Friday's schedule",
    "Saturday's schedule",
    "the force-page levels",
};
constexpr int kDoorLineCount = sizeof kDoorLineNames / sizeof kDoorLineNames[0];

std::string ConfigMessage(const std::string& config_name, int file_line, int door_line,
                          bool ended) {
  const std::string where =
      std::string(ended ? " ) ends before line" : " ) cannot be read at line") +
      platform::NumberText(static_cast<int32_t>(file_line)) + ", " + kDoorLineNames[door_line - 1] +
      "!";
  return "Configuration file ( " + config_name + where;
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

std::string WithoutTrailingBlanks(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

}  // namespace

DoorSettings& TheDoorSettings() {
  static DoorSettings settings;
  return settings;
}

void ResetDoorSettings() {
  TheDoorSettings() = DoorSettings{};
}

void ReadDoorSettings(platform::TextReader& config, const std::string& config_name) {
  DoorSettings& s = TheDoorSettings();
  int door_line = 1;
  try {
    config.ReadNumber();
    for (int day = 1; day <= 7; ++day) {
      door_line = day + 1;
      s.PageSchedule[day] = config.ReadItem();
    }
    door_line = kDoorLineCount;
    s.LevelsLine = config.ReadLine();
  } catch (const platform::DosError& error) {
    const bool ended = error.number == platform::kInputPastEnd;
    kit::FailStartup(ConfigMessage(config_name, config.LineNumber(), door_line, ended));
  }
}

std::vector<std::string> SplitList(std::string_view separator, std::string_view text,
                                   size_t slots) {
  std::string list = WithoutTrailingBlanks(text);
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

  int status = 0;
  kit::ReadUserRecord(status);
}

}  // namespace door
