#include "door/dialogue.h"

#include "door/activity_log.h"
#include "kit/services/closing.h"
#include "kit/services/display_file.h"
#include "kit/services/input.h"
#include "kit/services/output.h"
#include "kit/startup/door_state.h"
#include "platform/runtime/number_text.h"

namespace door {
namespace {

// Every question: input on the prompt's line, no length limit, yellow.
constexpr kit::InputMode kQuestionMode = kit::InputMode::kOnPromptLine;
constexpr int kNoLimit = 0;
constexpr int kQuestionColour = kit::Yellow;

constexpr const char* kAskPage = "Do you wish to page ";
constexpr const char* kAskReason = "What is your reason for paging ";
constexpr const char* kAskForce = "Force a page with ";
constexpr const char* kQuestionEnd = "? ";

constexpr const char* kNotRequested = "          Page was not requested, return to PCBoard...";
constexpr const char* kNoReason = "          No reason given for page, return to PCBoard...";
constexpr const char* kReasonEntry = "          Reason for Page: ";
constexpr const char* kForcedEntryIndent = "          ";
constexpr const char* kForcedEntry = " requested a forced page";

constexpr const char* kPageNowFile = "PAGENOW";
constexpr const char* kPageNowMissing = "You can take your chances and page the sysop anyway....";

// The line ends between the last answer and the door's end.
constexpr int kLinesBeforeExit = 3;

// A question whose answer comes back in upper case.
void AskUpcase(const std::string& prompt) {
  kit::DoorState& s = kit::TheDoorState();
  s.UpcaseInput = 1;
  kit::InputLine(prompt, kQuestionMode, kNoLimit, kQuestionColour);
  s.UpcaseInput = 0;
}

// The caller goes back to the BBS without a page.
[[noreturn]] void LeaveWithout(const char* why) {
  Log(why);
  kit::NewLines(kLinesBeforeExit);
  LogExited();
  kit::CloseDoor();
}

}  // namespace

void ShowTimeLeft() {
  kit::PrintColour("(", kit::No, kit::No, kit::Yellow);
  // The coloured print of "(" has just refreshed MinutesLeft.
  std::string minutes = platform::NumberText(kit::TheDoorState().MinutesLeft);
  if (!minutes.empty() && minutes[0] == ' ') minutes.erase(0, 1);
  kit::PrintColour(minutes, kit::No, kit::No, kit::LightRed);
  kit::PrintColour(" min. left) ", kit::No, kit::No, kit::Yellow);
}

void AskForPage(std::string& reason) {
  kit::DoorState& s = kit::TheDoorState();
  kit::NewLines(1);
  ShowTimeLeft();
  AskUpcase(kAskPage + s.SysopFirstName + kQuestionEnd);
  if (s.InputText.empty() || s.InputText[0] != 'Y') LeaveWithout(kNotRequested);

  kit::NewLines(1);
  ShowTimeLeft();
  // The reason keeps the caller's case.
  kit::InputLine(kAskReason + s.SysopFirstName + kQuestionEnd, kQuestionMode, kNoLimit,
                 kQuestionColour);
  reason = s.InputText;
  if (reason.empty()) LeaveWithout(kNoReason);
  Log(kReasonEntry + reason);
}

void OfferForcedPage(std::string& hour_flag) {
  kit::DoorState& s = kit::TheDoorState();
  s.FileNotFoundText = kPageNowMissing;
  kit::DisplayFile(kPageNowFile, {.graphics = true});
  s.UpcaseInput = 1;
  kit::NewLines(1);
  ShowTimeLeft();
  kit::InputLine(kAskForce + s.SysopFirstName + kQuestionEnd, kQuestionMode, kNoLimit,
                 kQuestionColour);
  s.UpcaseInput = 0;
  hour_flag = s.InputText.substr(0, 1);
  if (hour_flag == "Y") Log(kForcedEntryIndent + s.CallerName + kForcedEntry);
}

}  // namespace door
