// DOOR.SYS: thirty values, one a line.
#include <string>

#include "kit/startup/door_state.h"
#include "kit/startup/drop_file_reader.h"
#include "kit/startup/text_drop_files.h"

namespace kit {
namespace {

bool IsLocal(const DoorState& s) {
  return s.BaudRate == 1;
}

int32_t Switch(const TextValue& v) {
  return ParseDoorSysSwitch(v.text).value;
}

// Value 1, the port text "COM1:": the port is the digit in its fourth
// place; "COM0" is a local call.
void StorePort(DoorState& s, const TextValue& v) {
  s.ComPort = WholeNumber(TextNumber(v.text.substr(std::min<size_t>(3, v.text.size()), 1)));
  if (v.text.compare(0, 4, "COM0") == 0) {
    s.BaudRate = 1;
    s.ComPort = 0;
  }
}

constexpr TextLayoutValue kDoorSys[] = {
    {1, Take::kItem, StorePort},
    {2, Take::kNumber,
     [](DoorState& s, const TextValue& v) {
       if (!IsLocal(s)) s.BaudRate = WholeNumber(v.number);
     }},
    {3, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.DataBits = WholeNumber(v.number); }},
    {4, Take::kNumber, [](DoorState&, const TextValue&) {}},  // the node; 1 is used
    // The port is locked at 19200 whatever the caller's speed.
    {5, Take::kItem,
     [](DoorState& s, const TextValue& v) {
       if (!IsLocal(s) && v.text == "Y") s.BaudRate = 19200;
     }},
    {6, Take::kItem, [](DoorState& s, const TextValue& v) { s.DisplayFlag = Switch(v); }},
    {7, Take::kItem, [](DoorState& s, const TextValue& v) { s.PrinterFlag = Switch(v); }},
    {8, Take::kItem, [](DoorState& s, const TextValue& v) { s.PageBell = Switch(v); }},
    {9, Take::kItem, [](DoorState& s, const TextValue& v) { s.CallerAlarm = Switch(v); }},
    {10, Take::kItem, [](DoorState& s, const TextValue& v) { s.CallerName = v.text; }},
    {11, Take::kLine, [](DoorState& s, const TextValue& v) { s.Caller.City = v.text; }},
    {12, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.HomePhone = v.text; }},
    {13, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.BusinessPhone = v.text; }},
    {14, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.Password = v.text; }},
    {15, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.SecurityLevel = WholeNumber(v.number); }},
    {16, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.TimesOn = WholeNumber(v.number); }},
    {17, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.LastDateOn = v.text; }},
    {18, Take::kNumber, [](DoorState& s, const TextValue& v) { s.SecondsAllowed = v.number; }},
    {19, Take::kNumber, [](DoorState& s, const TextValue& v) { s.MinutesAllowed = v.number; }},
    {20, Take::kItem, [](DoorState& s, const TextValue& v) { s.AnsiMode = v.text == "GR"; }},
    {21, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.ExpertMode = v.text; }},
    {22, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.ConferenceFlags = v.text; }},
    {23, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.Conference = WholeNumber(v.number); }},
    {24, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.ExpirationText = v.text; }},
    {25, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.UserRecord = WholeNumber(v.number); }},
    {26, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.Protocol = v.text; }},
    {27, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.Uploads = WholeNumber(v.number); }},
    {28, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.Downloads = WholeNumber(v.number); }},
    {29, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.TotalDownloadBytes = v.number; }},
    {30, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.DownloadLimitK = v.number; }},
};
static_assert(std::size(kDoorSys) == kDoorSysLines);

bool IsBlank(char c) {
  return c == ' ';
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

void ReadDoorSys() {
  BeginDropFileRead();
  ReadTextDropFile(kDoorSys);
  DoorState& s = TheDoorState();
  s.CallerFirstName = FirstName(s.CallerName);
  s.NodeNumber = 1;
  FinishDropFileRead();
}

}  // namespace kit
