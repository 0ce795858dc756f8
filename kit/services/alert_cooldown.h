// The page alerts' cool-down: at most one page alert per node in a number
// of seconds, remembered in a file of the run directory ("alert-node-N",
// the time of the last page alert as seconds on the local clock) so that a
// door started again by the BBS knows it too. The file is replaced whole
// (a temporary file renamed over it), so it is the old time or the new one.
// A file that cannot be read or holds anything but a number counts as no
// alert; a time in the future (the clock was put back) ends the cool-down.
#ifndef PORTICO_KIT_SERVICES_ALERT_COOLDOWN_H_
#define PORTICO_KIT_SERVICES_ALERT_COOLDOWN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace kit {

// Seconds on the local clock since 1970-01-01 00:00 local time, from the
// machine's wall time.
int64_t LocalSeconds(const platform::WallTime& wall);

// The time a cool-down file holds, or nothing for any other bytes.
std::optional<int64_t> ParseAlertStamp(std::string_view bytes);

// True when a page alert of `node` may go out at `now` (LocalSeconds):
// none was sent in the last `cooldown` seconds. `dir` empty: nothing is
// remembered across runs and every alert may go.
bool AlertCooldownOver(const std::string& dir, int node, int64_t now, int cooldown);
// Remembers that a page alert of `node` went out at `now`; false (and
// nothing changed) when the file cannot be written.
bool RecordPageAlert(const std::string& dir, int node, int64_t now);

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_ALERT_COOLDOWN_H_
