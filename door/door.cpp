#include "door/door.h"

#include <cstdint>

#include "door/activity_log.h"
#include "door/dialogue.h"
#include "door/ringing.h"
#include "door/settings.h"
#include "kit/services/alerts.h"
#include "kit/services/closing.h"
#include "kit/services/display_file.h"
#include "kit/services/output.h"
#include "kit/services/string_op.h"
#include "kit/startup/door_state.h"
#include "kit/startup/kit_startup.h"
#include "kit/startup/startup_message.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "platform/runtime/number_text.h"
#include "platform/runtime/numeric_value.h"

namespace door {
namespace {

constexpr const char* kEventIndent = "      ";
constexpr const char* kEnteredEntry = " Entered Bellhop Door";
constexpr const char* kNotAllowedEntry = "          Results of Page: Page not allowed at this time";
constexpr const char* kNotAnsweredEntry = "          Results of Page: ";
constexpr const char* kNotAnsweredEnd = " did not answer page";
constexpr const char* kAnsweredEntry = "          Successful Page Lasting";

constexpr const char* kNoPageFile = "NoPage";
constexpr const char* kNoPageMissing = "Paging the Sysop is not allowed at this time...";
constexpr const char* kNoChatFile = "NoChat";
constexpr const char* kNoChatMissing = "Sorry, the sysop is not available for Chat....";

constexpr const char* kOpenHour = "Y";
constexpr const char* kForcibleHour = "N";
constexpr const char* kLevelSeparator = ";";

// A page shorter than this was not answered: rung out, aborted, refused by
// the page bell, or a chat too short to count.
constexpr double kAnsweredSeconds = 35;
constexpr double kSecondsPerDay = 86400;

PageFlow& Flow() {
  return platform::TheMachine().Resident<PageFlow>();
}

double Timer() {
  return platform::SecondsSinceMidnight(platform::TheMachine().Wall());
}

std::string Number(int32_t value) {
  return platform::NumberText(value);
}

void CapitaliseName() {
  kit::DoorState& s = kit::TheDoorState();
  s.OpKeyword = "NAME";
  s.OpText = s.CallerName;
  kit::StringOp();
  s.CallerName = s.OpResult;
}

void FindTodaysSchedule() {
  const std::string date = platform::DateText(platform::TheMachine().Wall());  // mm-dd-yyyy
  const int year = platform::ToInt32(platform::NumericValue(date.substr(6, 4)));
  const int month = platform::ToInt32(platform::NumericValue(date.substr(0, 2)));
  const int day = platform::ToInt32(platform::NumericValue(date.substr(3, 2)));
  const int weekday = DayOfWeek(year, month, day);
  Flow().TodaySchedule =
      weekday >= 1 && weekday <= 7 ? TheDoorSettings().PageSchedule[weekday] : "";
}

void SplitLevels() {
  DoorSettings& settings = TheDoorSettings();
  settings.ForcePageLevels.clear();
  for (const std::string& piece :
       SplitList(kLevelSeparator, settings.LevelsLine, kMaxForcePageLevels)) {
    if (!piece.empty()) settings.ForcePageLevels.push_back(platform::NumericValue(piece));
  }
}

void ReadBbsExtras() {
  if (kit::IsPcboard14(kit::TheDoorState().BbsKind)) ReadPcb14Extras();
}

void SwitchClosingSequenceOff() {
  kit::TheDoorState().ClosingSequenceOff = 1;
}

void CheckLevel() {
  const double level = kit::TheDoorState().Caller.SecurityLevel;
  Flow().LevelListed = false;
  for (const double listed : TheDoorSettings().ForcePageLevels) {
    if (listed == level) Flow().LevelListed = true;
  }
}

void FindHourFlag() {
  const int hour = platform::ToInt32(TimeOfDay().hour);
  const std::string& today = Flow().TodaySchedule;
  Flow().HourFlag = hour >= 0 && static_cast<size_t>(hour) < today.size()
                        ? kit::UpperCase(today.substr(hour, 1))
                        : "";
}

void LogEntering() {
  LogSeparator();
  Log(kEventIndent + kit::TheDoorState().CallerName + kEnteredEntry);
}

void Ask() {
  AskForPage(Flow().PageReason);
}

void OfferForced() {
  if (Flow().HourFlag == kForcibleHour && Flow().LevelListed) OfferForcedPage(Flow().HourFlag);
}

void RefusePage() {
  if (Flow().HourFlag == kOpenHour) return;
  kit::TheDoorState().FileNotFoundText = kNoPageMissing;
  kit::DisplayFile(kNoPageFile, {.graphics = true});
  Log(kNotAllowedEntry);
}

void Page() {
  PageFlow& flow = Flow();
  if (flow.HourFlag != kOpenHour) return;
  flow.PageStart = Timer();
  AnnouncePage(flow.PageReason);
  flow.PageDuration = Timer() - flow.PageStart;
  if (flow.PageDuration < 0) flow.PageDuration += kSecondsPerDay;  // midnight passed
}

void JudgePage() {
  const PageFlow& flow = Flow();
  if (flow.HourFlag != kOpenHour) return;
  kit::DoorState& s = kit::TheDoorState();
  if (flow.PageDuration < kAnsweredSeconds) {
    Log(kNotAnsweredEntry + s.SysopFirstName + kNotAnsweredEnd);
    s.FileNotFoundText = kNoChatMissing;
    kit::NewLines(2);
    kit::DisplayFile(kNoChatFile, {.graphics = true});
    return;
  }
  const int32_t whole = platform::ToInt32(flow.PageDuration);  // halves to the even second
  Log(kAnsweredEntry + Number(whole / 60) + " min." + Number(whole % 60) + " sec.");
}

void LogExitingAndClose() {
  LogExited();
  kit::CloseDoor();
}

// The steps under the error trap, by the number a fatal report gives.
struct Step {
  int number;
  void (*run)();
};
constexpr Step kTrappedSteps[] = {
    {5, CapitaliseName},
    {6, FindTodaysSchedule},
    {7, SplitLevels},
    {8, ReadBbsExtras},
    {9, SwitchClosingSequenceOff},
    {10, CheckLevel},
    {11, FindHourFlag},
    {12, LogEntering},
    {13, Ask},
    {14, OfferForced},
    {15, RefusePage},
    {16, Page},
    {17, JudgePage},
    {18, LogExitingAndClose},
};

// The trap's handler for a failure of a step. It returns only for a
// printer's failure, after which the run goes on with the next step; a
// failure inside the handler is a failure of the same step.
void Trap(const platform::DosError& error, int step) {
  const int location = error.location != 0 ? error.location : step;
  try {
    FatalError(error.number, location, error.detail);
  } catch (const platform::DosError& inner) {
    FatalError(inner.number, inner.location != 0 ? inner.location : step, inner.detail);
  }
}

}  // namespace

void RunDoor(const std::string& command_tail) {
  kit::SetStartupFailureLog(RecordStartupFailure);
  kit::KitStartup(command_tail);
  // An alert that failed is an entry of the door's log.
  kit::SetAlertLog([](const std::string& line) { Log(kEventIndent + line); });
  kit::DoorState& s = kit::TheDoorState();
  s.DoorName = kDoorName;
  s.DoorVersion = kDoorVersion;
  ReadDoorSettings(kit::ConfigFile(), kit::ConfigFileName());
  kit::CloseConfigFile();
  RunPage();
}

void RunPage() {
  for (const Step& step : kTrappedSteps) {
    try {
      step.run();
    } catch (const platform::DosError& error) {
      Trap(error, step.number);
    }
  }
  // The last step closes the door; this is not reached.
  kit::CloseDoor();
}

const PageFlow& ThePageFlow() {
  return Flow();
}

}  // namespace door
