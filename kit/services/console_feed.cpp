#include "kit/services/console_feed.h"

#include <cmath>

#include "kit/services/sysop_events.h"
#include "kit/startup/door_node.h"
#include "kit/startup/door_state.h"
#include "platform/console.h"
#include "platform/machine.h"

namespace kit {
namespace {

using platform::ConsoleActivity;

// The state kept per machine, so a fresh machine starts with a fresh one.
// It is never removed from the listeners: both go with the machine.
class Feed final : public SysopEventListener {
 public:
  explicit Feed(platform::Machine& machine) : machine_(machine) {}

  void Start() {
    if (started_) return;
    started_ = true;
    AddSysopEventListener(this);
  }
  bool started() const { return started_; }

  void OnSysopEvent(const SysopEventInfo& info) override {
    switch (info.event) {
      case SysopEvent::kPageStarted:
        ringing_ = true;
        reason_ = info.reason;
        break;
      case SysopEvent::kRing:
        break;
      case SysopEvent::kAnswered:
      case SysopEvent::kUnanswered:
      case SysopEvent::kAborted:
        ringing_ = false;
        break;
      case SysopEvent::kChatStarted:
        ringing_ = false;
        chatting_ = true;
        break;
      case SysopEvent::kChatEnded:
        chatting_ = false;
        break;
    }
    Send();
  }
  bool ReachesSysop() const override {
    const platform::ConsoleFrontEnd* console = machine_.console();
    return console != nullptr && console->SomebodyHears();
  }

  void Send() {
    platform::ConsoleFrontEnd* console = machine_.console();
    if (console == nullptr || !started_) return;
    const DoorState& s = TheDoorState();
    platform::ConsoleState state;
    state.program = s.DoorName;
    state.node = DoorNode();
    state.caller = s.CallerName;
    state.bbs_kind = s.BbsKind;
    state.minutes_left = static_cast<int>(std::floor(s.MinutesLeft));
    state.activity = ending_      ? ConsoleActivity::kEnded
                     : chatting_  ? ConsoleActivity::kChat
                     : ringing_   ? ConsoleActivity::kRinging
                     : waits_ > 0 ? ConsoleActivity::kWaiting
                                  : ConsoleActivity::kRunning;
    if (ringing_) state.reason = reason_;
    if (state == last_ && sent_) return;
    last_ = state;
    sent_ = true;
    console->SetState(state);
  }

  int waits_ = 0;
  bool ending_ = false;

 private:
  platform::Machine& machine_;
  bool started_ = false;
  bool ringing_ = false;
  bool chatting_ = false;
  std::string reason_;
  platform::ConsoleState last_;
  bool sent_ = false;
};

Feed& TheFeed() {
  return platform::TheMachine().Resident<Feed>();
}

}  // namespace

void StartConsoleFeed() {
  TheFeed().Start();
  RefreshPageBell();
  TheFeed().Send();
}

void UpdateConsoleState() {
  TheFeed().Send();
}

ConsoleWaiting::ConsoleWaiting() {
  ++TheFeed().waits_;
  TheFeed().Send();
}

ConsoleWaiting::~ConsoleWaiting() {
  --TheFeed().waits_;
  TheFeed().Send();
}

void ConsoleEnding() {
  TheFeed().ending_ = true;
  TheFeed().Send();
}

void KeepConsoleMessage() {
  platform::ConsoleFrontEnd* console = platform::TheMachine().console();
  if (console != nullptr) console->KeepLastScreen();
}

bool RefreshPageBell() {
  DoorState& s = TheDoorState();
  if (!s.PageBellFollowsListeners) return false;
  const int32_t bell = SysopEventsReachSysop() ? -1 : 0;
  if (bell == s.PageBell) return false;
  s.PageBell = bell;
  return true;
}

}  // namespace kit
