#include "door/ringing.h"

#include "door/activity_log.h"
#include "kit/services/alerts.h"
#include "kit/services/closing.h"
#include "kit/services/console_feed.h"
#include "kit/services/input.h"
#include "kit/services/output.h"
#include "kit/services/sysop_events.h"
#include "kit/startup/door_state.h"
#include "platform/machine.h"

namespace door {
namespace {

constexpr const char* kWouldLikeToTalk = " would like to talk to you....";
constexpr const char* kTopic = "  The Topic of Conversation will be about: ";
constexpr const char* kPaging = "Paging Sysop (Press SPACE to abort) .";
constexpr const char* kDot = ".";
constexpr const char* kSpace = " ";
constexpr const char* kCarrierLostEntry = "          Results of Page: Carrier lost";

// A caller who hangs up in the chat ends the run as any other end does:
// the page's result, then the exit.
void LogCarrierLostInChat() {
  Log(kCarrierLostEntry);
  LogExited();
}

// The answered page: the chat at once, without a prompt.
constexpr kit::InputMode kChatMode = kit::InputMode::kChat;
constexpr int kNoLimit = 0;

constexpr const char* kNotified = "The sysop has been notified.";

// Between rings: an alert failure goes to the log, and the caller learns,
// once, that the page's alert went out, on a line of its own before the
// rest of the dots.
void TellAlerts() {
  kit::ReportAlertFailures();
  if (!kit::TakePageAlertNotice()) return;
  kit::NewLines(1);
  kit::PrintColour(kNotified, kit::No, kit::Yes, kit::LightGreen);
}

}  // namespace

void AnnouncePage(const std::string& reason) {
  const kit::DoorState& s = kit::TheDoorState();
  kit::NewLines(2);
  kit::PrintColour(s.SysopFirstName + ",", kit::No, kit::Yes, kit::LightGreen);
  kit::PrintColour(s.CallerName + kWouldLikeToTalk, kit::No, kit::Yes, kit::LightCyan);
  kit::PrintColour(kTopic, kit::No, kit::Yes, kit::Yellow);
  std::string topic = reason;
  kit::CentreNext(topic);
  kit::PrintColour(topic, kit::No, kit::Yes, kit::BrightWhite);
  kit::NewLines(1);
  RingSysop(reason);
}

void RingSysop(const std::string& reason) {
  kit::DoorState& s = kit::TheDoorState();
  kit::RefreshPageBell();
  if (s.PageBell == 0) {
    kit::PrintColour(s.SysopAwayText, kit::No, kit::Yes, kit::LightRed);
    kit::NewLines(1);
    return;
  }
  kit::PublishSysopEvent(kit::SysopEvent::kPageStarted, reason);
  kit::PrintColour(kPaging, kit::No, kit::No, kit::LightCyan);
  for (int ring = 1; ring <= kMaxRings; ++ring) {
    TellAlerts();
    // The console rings; the caller gets no bell, only the dot.
    platform::TheMachine().Beep();
    kit::PublishSysopEvent(kit::SysopEvent::kRing, {}, ring);
    kit::PrintColour(kDot, kit::No, kit::No, kit::BrightWhite);
    kit::DelaySeconds(1);

    // One character from the caller per ring; anything but SPACE is dropped.
    int waiting = 0;
    kit::RemoteKeyCount(waiting);
    if (waiting > 0) {
      kit::ReadRemoteKey(s.InputText);
      if (s.InputText == kSpace) {
        kit::PublishSysopEvent(kit::SysopEvent::kAborted);
        kit::NewLines(1);
        return;
      }
    }
    // Only SPACE answers at the console; other keys, function keys too, are
    // dropped while it rings.
    int got_key = 0;
    kit::ReadLocalKey(got_key, s.InputText);
    if (got_key == 1 && s.InputText == kSpace) {
      kit::PublishSysopEvent(kit::SysopEvent::kAnswered);
      kit::OnLostCarrier(LogCarrierLostInChat);
      kit::InputLine("", kChatMode, kNoLimit, kit::Yellow);
      kit::OnLostCarrier(nullptr);
      return;
    }
  }
  kit::PublishSysopEvent(kit::SysopEvent::kUnanswered);
}

}  // namespace door
