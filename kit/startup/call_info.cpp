// Wildcat's CALLINFO.BBS: twenty-nine values, one a line.
#include <string>
#include <vector>

#include "kit/startup/door_state.h"
#include "kit/startup/drop_file_reader.h"
#include "kit/startup/text_drop_files.h"

namespace kit {
namespace {

// Line 2 gives the speed as a code.
void StoreSpeedCode(DoorState& s, const TextValue& v) {
  const int32_t code = WholeNumber(v.number);
  constexpr int32_t kSpeeds[] = {2400, 300, 1200, 9600};
  if (code >= 0 && code < 4) s.BaudRate = kSpeeds[code];
}

// Line 29, "COM1": the port is the digit at its end.
void StorePort(DoorState& s, const TextValue& v) {
  s.ComPort = v.text.empty() ? 0 : WholeNumber(TextNumber(v.text.substr(v.text.size() - 1)));
}

constexpr TextLayoutValue kCallInfo[] = {
    {1, Take::kItem, [](DoorState& s, const TextValue& v) { s.CallerName = v.text; }},
    {2, Take::kNumber, StoreSpeedCode},
    {3, Take::kLine, [](DoorState& s, const TextValue& v) { s.Caller.City = v.text; }},
    {4, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.SecurityLevel = WholeNumber(v.number); }},
    {5, Take::kNumber, [](DoorState& s, const TextValue& v) { s.MinutesAllowed = v.number; }},
    {6, Take::kItem, [](DoorState& s, const TextValue& v) { s.AnsiMode = v.text == "COLOR"; }},
    {7, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.Password = v.text; }},
    {8, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.UserRecord = WholeNumber(v.number); }},
    {9, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.MinutesUsedToday = WholeNumber(v.number); }},
    {10, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.DoorStartTime = v.text; }},
    {11, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.LogonTime = v.text; }},
    {12, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.ConferenceFlags = v.text; }},
    {13, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.CallInfoLine13 = WholeNumber(v.number); }},
    {14, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.CallInfoLine14 = v.number; }},
    {15, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.DownloadLimitK = v.number; }},
    {16, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.TotalDownloadBytes = v.number; }},
    {17, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.HomePhone = v.text; }},
    {18, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.LastDateOn = v.text; }},
    {19, Take::kItem,
     [](DoorState& s, const TextValue& v) {
       s.Caller.ExpertMode = v.text == "NOVICE" ? "N" : "Y";
     }},
    {20, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.Protocol = v.text; }},
    {21, Take::kItem, [](DoorState& s, const TextValue& v) { s.Caller.DirScanDate = v.text; }},
    {22, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.TimesOn = WholeNumber(v.number); }},
    {23, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.PageLength = WholeNumber(v.number); }},
    {24, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.CallInfoLine24 = WholeNumber(v.number); }},
    {25, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.Uploads = WholeNumber(v.number); }},
    {26, Take::kNumber,
     [](DoorState& s, const TextValue& v) { s.Caller.Downloads = WholeNumber(v.number); }},
    {27, Take::kItem, [](DoorState& s, const TextValue& v) { s.DataBits = v.text == "7" ? 7 : 8; }},
    {28, Take::kItem, [](DoorState&, const TextValue&) {}},  // "LOCAL", applied after the port
    {29, Take::kItem, StorePort},
};
static_assert(std::size(kCallInfo) == kCallInfoLines);

}  // namespace

void ReadCallInfo() {
  BeginDropFileRead();
  const std::vector<TextValue> values = ReadTextDropFile(kCallInfo);
  DoorState& s = TheDoorState();
  if (values[28 - 1].text == "LOCAL") {
    s.BaudRate = 1;
    s.ComPort = 0;
  }
  s.CallerFirstName = FirstName(s.CallerName);
  ApplyPageBellDefault(s);
  s.CallerAlarm = 0;
  s.NodeNumber = 1;
  FinishDropFileRead();
}

}  // namespace kit
