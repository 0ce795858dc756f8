// Page alerts: the sysop events of a door (sysop_events.h) delivered off
// the machine, to a command hook and to push services, as the environment
// asks (alert_settings.h; what each says: alert_text.h).
//
// The events that alert: page, answered, unanswered, aborted, chat-ended.
// Each goes to the command and to every push target, each as a side job
// (platform/side_jobs.h) beside the door: the door never waits for
// one, whatever the command or the server does. A job gets kAlertLimit,
// then it is killed or cancelled; a job that fails (exit status, HTTP
// status, time-out, no such host) is tried once more kAlertRetryDelay
// later; a second failure is reported once, on stderr at once and in the
// door's log (SetAlertLog) at the door's next ReportAlertFailures, as
// "Page alert to ntfy.sh failed: HTTP 503". A report names a push by its
// host and a command by its file name, never more.
//
// Every alert names the door's node (kit/startup/door_node.h), and the
// cool-down is kept per that node.
//
// Cool-down (alert_cooldown.h): a page whose node had a page alert less
// than the cool-down ago raises no alert at all, nor do the events that
// follow it (its answer, its end, its chat's end); the page itself goes on
// as ever.
//
// "The alert went out" means: some alert of this page's `page` event was
// delivered, a command that exited with status 0 or a push the server took
// with a 2xx status. TakePageAlertNotice is true once per page after that.
//
// Kept per machine; StartAlerts is called by KitStartup, so every door on
// the kit alerts, and CloseDoor waits for alerts still running
// (FinishAlerts), unless the carrier was lost (AbandonAlerts).
#ifndef PORTICO_KIT_SERVICES_ALERTS_H_
#define PORTICO_KIT_SERVICES_ALERTS_H_

#include <functional>
#include <memory>
#include <string>

#include "kit/services/alert_settings.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/side_jobs.h"

namespace kit {

inline constexpr int64_t kAlertLimit = 10 * platform::kMicrosPerSecond;
inline constexpr int64_t kAlertRetryDelay = 2 * platform::kMicrosPerSecond;

// Reads the alert variables. None set: no alerts. A malformed one, or
// alerts asked for where no side jobs can run: its message (naming the
// variable) and the end of start-up (FailStartup).
void StartAlerts();
// With settings already read; `run_dir` is where the cool-down is kept
// (empty: not kept across runs).
void StartAlerts(const AlertSettings& settings, const std::string& run_dir);
void StopAlerts();
bool AlertsStarted();

// Where the side jobs come from: platform::MakeSideJobs unless a test says
// otherwise, for this machine, before StartAlerts.
using SideJobsFactory = std::function<std::unique_ptr<platform::SideJobs>(
    platform::Machine&, platform::SideJobs::Done)>;
void SetSideJobsFactory(SideJobsFactory factory);

// Where failures are logged besides stderr (BELLHOP.LOG for BELLHOP). Called
// only from ReportAlertFailures, in the door's own flow.
void SetAlertLog(std::function<void(const std::string& line)> log);
// Hands failures reported since the last call to the log.
void ReportAlertFailures();

// True once per page, the first time it is asked after the page's alert
// went out (see above).
bool TakePageAlertNotice();

// Waits, idle, until no alert is running or waiting for its retry, then
// reports failures. At most kAlertLimit * 2 + kAlertRetryDelay.
void FinishAlerts();
// Stops every alert still running or waiting for its retry, each reported
// as failed ("... failed: the door ended first"): for a door that must end
// now (the caller hung up, the system asked it to end), which does not
// wait. Its close then only logs the reports.
void AbandonAlerts();

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_ALERTS_H_
