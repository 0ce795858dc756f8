// The page itself: who wants to talk to whom and about what, then up to 30
// rings of the console, one a second, while the caller watches a line of
// dots. SPACE from the caller aborts (the caller's key is looked at first);
// SPACE at the console answers and runs the sysop chat until the sysop ends
// it with Esc. Nothing rings while the page bell is off. A caller who hangs
// up in that chat leaves "Results of Page: Carrier lost" and the exit in the
// log.
#ifndef PORTICO_DOOR_RINGING_H_
#define PORTICO_DOOR_RINGING_H_

#include <string>

namespace door {

// The most rings of one page.
inline constexpr int kMaxRings = 30;

// The announcement, then RingSysop. `reason` is shown centred, unchanged.
void AnnouncePage(const std::string& reason);
// Returns when the bell is off, the caller aborted, the rings ran out, or
// the chat that answered the page has ended. Raises the page's sysop events
// (kit/services/sysop_events.h) while the bell is on.
void RingSysop(const std::string& reason);

}  // namespace door

#endif  // PORTICO_DOOR_RINGING_H_
