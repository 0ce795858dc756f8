// DORINFO1.DEF: twelve values, one a line.
#include <string>
#include <vector>

#include "kit/startup/door_state.h"
#include "kit/startup/drop_file_reader.h"
#include "kit/startup/text_drop_files.h"
#include "kit/startup/text_format.h"

namespace kit {
namespace {

// Line 4, "COM1": the port is the digit in its fourth place.
void StorePort(DoorState& s, const TextValue& v) {
  s.ComPort = WholeNumber(TextNumber(v.text.substr(std::min<size_t>(3, v.text.size()), 1)));
}

void StoreSpeed(DoorState& s, const TextValue& v) {
  const DorInfoSpeed speed = ParseDorInfoSpeed(v.text);
  s.BaudRate = speed.baud;
  s.DataBits = speed.data_bits;
}

void StoreGraphics(DoorState& s, const TextValue& v) {
  s.AnsiMode = v.number >= 1 ? 1 : 0;
}

constexpr TextField kFields[] = {
    Passed(1, Take::kLine),  // the BBS's name
    Passed(2, Take::kLine),  // the sysop's names: the configuration's are used
    Passed(3, Take::kLine),
    Passed(4, Take::kLine, StorePort),
    Passed(5, Take::kLine, StoreSpeed),
    Passed(6, Take::kNumber),
    Passed(7, Take::kLine, [](DoorState& s, const TextValue& v) { s.CallerFirstName = v.text; }),
    Passed(8, Take::kLine),  // the last name, joined below
    Kept<OfCaller<&CallerRecord::City>, Take::kLine>(9),
    // 0 plain text; 1 ANSI, and the higher values hosts write for ANSI with
    // more (2 AVATAR or ENiGMA's ANSI, 3 ANSI with AVATAR): all ANSI here.
    Passed(10, Take::kNumber, StoreGraphics),
    Kept<OfCaller<&CallerRecord::SecurityLevel>, Take::kNumber>(11),
    {12, Take::kNumber, [](DoorState& s, const TextValue& v) { s.MinutesAllowed = v.number; },
     [](const DoorState&, const TextValue&, std::span<const TextValue>) {
       return OwnedLine{SingleForm(MinutesLeftForBbs()), Form::kNumber};
     }},
};
static_assert(std::size(kFields) == kDorInfoLines);

constexpr TextFormat kFormat{kFields, false};

bool IsDataBitsDigit(char c) {
  return c >= '5' && c <= '8';
}

}  // namespace

const TextFormat& DorInfoFormat() {
  return kFormat;
}

DorInfoSpeed ParseDorInfoSpeed(const std::string& line) {
  DorInfoSpeed speed;
  const size_t blank = line.find(' ');
  speed.baud = WholeNumber(TextNumber(line.substr(0, blank)));
  if (blank == std::string::npos) {
    // A bare speed, as some hosts write it: the usual 8 data bits.
    speed.data_bits = line.empty() ? 0 : 8;
    return speed;
  }

  // "BAUD,N,8,1" or "BAUD-R,N,8,1": the word, parity, data bits, stop bits.
  const std::string settings = line.substr(blank + 1);
  size_t field_start = 0;
  for (int field = 0; field < 2 && field_start != std::string::npos; ++field) {
    const size_t comma = settings.find(',', field_start);
    field_start = comma == std::string::npos ? comma : comma + 1;
  }
  if (field_start != std::string::npos) {
    const size_t digit = settings.find_first_not_of(' ', field_start);
    if (digit != std::string::npos && IsDataBitsDigit(settings[digit])) {
      speed.data_bits = settings[digit] - '0';
      return speed;
    }
  }
  // Without that field, the place where "BAUD,N," leaves the digit.
  const size_t position = blank + 8;
  if (position < line.size()) speed.data_bits = WholeNumber(TextNumber(line.substr(position, 1)));
  return speed;
}

void ReadDorInfo() {
  BeginDropFileRead();
  const std::vector<TextValue> values = ReadTextDropFile(kFormat);
  DoorState& s = TheDoorState();
  s.CallerName = values[7 - 1].text + " " + values[8 - 1].text;
  if (s.BaudRate == 0) {
    s.BaudRate = 1;
    s.ComPort = 0;
  }
  ApplyPageBellDefault(s);
  s.CallerAlarm = 0;
  s.NodeNumber = 1;
  FinishDropFileRead();
}

}  // namespace kit
