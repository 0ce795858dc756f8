// Sysop events: what a door tells whoever is watching for the sysop (the
// console service's viewers, the page alerts). A door raises the page
// events from its own flow; the kit raises the chat events itself.
//
// Listeners are kept per machine, so a fresh machine starts with none. A
// listener is called synchronously inside PublishSysopEvent and must not
// block or throw: slow work (a command, an HTTP request) goes beside the
// door. The listener list may change while an event is published only by
// the listener being called removing itself.
#ifndef PORTICO_KIT_SERVICES_SYSOP_EVENTS_H_
#define PORTICO_KIT_SERVICES_SYSOP_EVENTS_H_

#include <string>
#include <string_view>

namespace kit {

enum class SysopEvent {
  kPageStarted,  // the caller asked for the sysop; `reason` holds why
  kRing,         // one ring of the console; `ring` counts from 1
  kAnswered,     // the sysop answered the page
  kUnanswered,   // the rings ran out
  kAborted,      // the caller gave up the page
  kChatStarted,  // a sysop chat began (answered page or F10)
  kChatEnded,    // the chat ended
};

// The event's name in messages, alert commands and the console protocol:
// "page", "ring", "answered", "unanswered", "aborted", "chat-started",
// "chat-ended".
const char* SysopEventName(SysopEvent event);

struct SysopEventInfo {
  SysopEvent event = SysopEvent::kPageStarted;
  std::string reason;  // the caller's text, as typed (CP437), for kPageStarted
  int ring = 0;        // for kRing
};

class SysopEventListener {
 public:
  virtual ~SysopEventListener() = default;
  virtual void OnSysopEvent(const SysopEventInfo& info) = 0;
  // True when this listener brings a page to somebody who can hear it (a
  // connected viewer, a configured alert): the `auto` page bell rings then.
  virtual bool ReachesSysop() const { return false; }
};

// The listener stays registered until removed; the kit does not own it.
void AddSysopEventListener(SysopEventListener* listener);
void RemoveSysopEventListener(SysopEventListener* listener);

// Calls every listener, in the order they were added.
void PublishSysopEvent(const SysopEventInfo& info);
void PublishSysopEvent(SysopEvent event, std::string_view reason = {}, int ring = 0);

// True when some listener reaches the sysop.
bool SysopEventsReachSysop();

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_SYSOP_EVENTS_H_
