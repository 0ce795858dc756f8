#include "kit/services/sysop_events.h"

#include <algorithm>
#include <vector>

#include "platform/machine.h"

namespace kit {
namespace {

struct Listeners {
  explicit Listeners(platform::Machine& /*machine*/) {}
  std::vector<SysopEventListener*> list;
};

Listeners& TheListeners() {
  return platform::TheMachine().Resident<Listeners>();
}

}  // namespace

const char* SysopEventName(SysopEvent event) {
  switch (event) {
    case SysopEvent::kPageStarted:
      return "page";
    case SysopEvent::kRing:
      return "ring";
    case SysopEvent::kAnswered:
      return "answered";
    case SysopEvent::kUnanswered:
      return "unanswered";
    case SysopEvent::kAborted:
      return "aborted";
    case SysopEvent::kChatStarted:
      return "chat-started";
    case SysopEvent::kChatEnded:
      return "chat-ended";
  }
  return "?";
}

void AddSysopEventListener(SysopEventListener* listener) {
  std::vector<SysopEventListener*>& list = TheListeners().list;
  if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
}

void RemoveSysopEventListener(SysopEventListener* listener) {
  std::vector<SysopEventListener*>& list = TheListeners().list;
  list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

void PublishSysopEvent(const SysopEventInfo& info) {
  // A copy, so that a listener removing itself does not disturb the walk.
  const std::vector<SysopEventListener*> list = TheListeners().list;
  for (SysopEventListener* listener : list)
    listener->OnSysopEvent(info);
}

void PublishSysopEvent(SysopEvent event, std::string_view reason, int ring) {
  PublishSysopEvent(SysopEventInfo{event, std::string(reason), ring});
}

bool SysopEventsReachSysop() {
  const std::vector<SysopEventListener*>& list = TheListeners().list;
  return std::any_of(list.begin(), list.end(),
                     [](const SysopEventListener* l) { return l->ReachesSysop(); });
}

}  // namespace kit
