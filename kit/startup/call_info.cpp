// Wildcat's CALLINFO.BBS: twenty-nine values, read by item.
#include <array>
#include <string>
#include <vector>

#include "kit/startup/door_state.h"
#include "kit/startup/drop_file_reader.h"
#include "kit/startup/text_drop_files.h"
#include "kit/startup/text_format.h"
#include "platform/runtime/number_text.h"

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

using Old = std::span<const TextValue>;

constexpr TextField kFields[] = {
    Kept<OfState<&DoorState::CallerName>, Take::kItem>(1),
    Passed(2, Take::kNumber, StoreSpeedCode),
    Kept<OfCaller<&CallerRecord::City>, Take::kLine>(3),
    Kept<OfCaller<&CallerRecord::SecurityLevel>, Take::kNumber>(4),
    {5, Take::kNumber, [](DoorState& s, const TextValue& v) { s.MinutesAllowed = v.number; },
     [](const DoorState&, const TextValue&, Old) {
       return OwnedLine{SingleForm(MinutesLeftForBbs()), Form::kNumber};
     }},
    {6, Take::kItem, [](DoorState& s, const TextValue& v) { s.AnsiMode = v.text == "COLOR"; },
     [](const DoorState& s, const TextValue&, Old) {
       return OwnedLine{s.AnsiMode == 1 ? "COLOR" : "MONO", Form::kItem};
     }},
    Kept<OfCaller<&CallerRecord::Password>, Take::kItem>(7),
    Kept<OfState<&DoorState::UserRecord>, Take::kNumber>(8),
    Kept<OfCaller<&CallerRecord::MinutesUsedToday>, Take::kNumber>(9),
    Kept<OfCaller<&CallerRecord::DoorStartTime>, Take::kItem>(10),
    Kept<OfCaller<&CallerRecord::LogonTime>, Take::kItem>(11),
    Kept<OfCaller<&CallerRecord::ConferenceFlags>, Take::kItem>(12),
    Kept<OfCaller<&CallerRecord::CallInfoLine13>, Take::kNumber>(13),
    Kept<OfCaller<&CallerRecord::CallInfoLine14>, Take::kNumber>(14),
    Kept<OfCaller<&CallerRecord::DownloadLimitK>, Take::kNumber>(15),
    Kept<OfCaller<&CallerRecord::TotalDownloadBytes>, Take::kNumber>(16),
    Kept<OfCaller<&CallerRecord::HomePhone>, Take::kItem>(17),
    Kept<OfCaller<&CallerRecord::LastDateOn>, Take::kItem>(18),
    {19, Take::kItem,
     [](DoorState& s, const TextValue& v) { s.Caller.ExpertMode = v.text == "NOVICE" ? "N" : "Y"; },
     [](const DoorState& s, const TextValue&, Old) {
       return OwnedLine{s.Caller.ExpertMode == "N" ? "NOVICE" : "EXPERT", Form::kItem};
     }},
    Kept<OfCaller<&CallerRecord::Protocol>, Take::kItem>(20),
    Kept<OfCaller<&CallerRecord::DirScanDate>, Take::kItem>(21),
    Kept<OfCaller<&CallerRecord::TimesOn>, Take::kNumber>(22),
    Kept<OfCaller<&CallerRecord::PageLength>, Take::kNumber>(23),
    Kept<OfCaller<&CallerRecord::CallInfoLine24>, Take::kNumber>(24),
    Kept<OfCaller<&CallerRecord::Uploads>, Take::kNumber>(25),
    Kept<OfCaller<&CallerRecord::Downloads>, Take::kNumber>(26),
    {27, Take::kItem, [](DoorState& s, const TextValue& v) { s.DataBits = v.text == "7" ? 7 : 8; },
     [](const DoorState& s, const TextValue&, Old) {
       return OwnedLine{platform::NumberText(s.DataBits), Form::kNumber};
     }},
    // "LOCAL", applied after the port; a lost carrier ends the door in local
    // mode, which comes back as "LOCAL".
    {28, Take::kItem, [](DoorState&, const TextValue&) {},
     [](const DoorState& s, const TextValue&, Old) {
       return OwnedLine{s.BaudRate == 1 ? "LOCAL" : "REMOTE", Form::kItem};
     }},
    {29, Take::kItem, StorePort,
     [](const DoorState& s, const TextValue&, Old) {
       return OwnedLine{"COM" + std::to_string(s.ComPort), Form::kItem};
     }},
};
static_assert(std::size(kFields) == kCallInfoLines);

constexpr TextFormat kFormat{kFields, false};

}  // namespace

const TextFormat& CallInfoFormat() {
  return kFormat;
}

void ReadCallInfo() {
  BeginDropFileRead();
  const std::vector<TextValue> values = ReadTextDropFile(kFormat);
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
