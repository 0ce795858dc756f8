/*
 * Delivers sysop events as side jobs, each with a time limit and one retry, through an
 * AlertService kept per machine to which the free functions at the end forward. Start registers it
 * as listener and device; OnSysopEvent then decides whether a page is silenced, and Send queues
 * one Alert per destination. Results arrive in Ended, while RunEvents handles time-outs and due
 * retries; both pass a failed attempt to Failed and tidy up with Sweep. A final failure goes to
 * stderr at once and is queued until ReportFailures hands it to the log.
 */
#include "kit/services/alerts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

#include "kit/services/alert_cooldown.h"
#include "kit/services/alert_text.h"
#include "kit/services/sysop_events.h"
#include "kit/startup/door_node.h"
#include "kit/startup/door_state.h"
#include "kit/startup/startup_message.h"
#include "platform/clock.h"
#include "platform/errors.h"

namespace kit {
namespace {

// The host's variables a command gets, when the door has them: what a
// program needs to find its way (and a desktop notification its session).
// Nothing else of the door's environment goes along.
constexpr const char* kPassedVariables[] = {"PATH",
                                            "HOME",
                                            "USER",
                                            "LOGNAME",
                                            "LANG",
                                            "LC_ALL",
                                            "LC_CTYPE",
                                            "TZ",
                                            "XDG_RUNTIME_DIR",
                                            "DBUS_SESSION_BUS_ADDRESS",
                                            "DISPLAY",
                                            "WAYLAND_DISPLAY",
                                            "XAUTHORITY"};
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
constexpr const char* kEndedFirst = "the door ended first";

bool Alerting(SysopEvent event) {
  return event != SysopEvent::kRing && event != SysopEvent::kChatStarted;
}

// Changes the first letter only, and only ASCII a to z, where upper case lies 32 below: "page"
// becomes "Page".
std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// 75907 seconds after midnight give 75907 / 3600 = 21 hours, 1265 % 60 = 5 minutes and 7 seconds,
// so "T21:05:07".
std::string Iso8601(const platform::WallTime& wall) {
  const int64_t seconds = wall.micros_since_midnight / platform::kMicrosPerSecond;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", wall.year, wall.month, wall.day,
                static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
  return text;
}

// Unset variables are left out, but one set to nothing is passed on. An empty PATH therefore
// counts as present, and kDefaultPath steps in only when PATH is missing.
std::vector<std::string> PassedEnvironment() {
  std::vector<std::string> env;
  bool has_path = false;
  for (const char* name : kPassedVariables) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    env.push_back(std::string(name) + "=" + value);
    has_path |= std::string(name) == "PATH";
  }
  if (!has_path) env.insert(env.begin(), std::string("PATH=") + kDefaultPath);
  return env;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text comes back.
std::string FileName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

class AlertService : public SysopEventListener, public platform::Device {
 public:
  explicit AlertService(platform::Machine& machine) : machine_(machine) {}
  ~AlertService() override {
    // The door is ending without its close (a signal): say what is lost.
    // The machine is going: nothing of it is asked any more.
    for (const Alert& alert : alerts_)
      WriteStderr(Report(alert, kEndedFirst));
    Stop(false);
  }
  // The machine, the listener list and the job callback all hold this object's address, so a copy
  // would not be the one they call.
  AlertService(const AlertService&) = delete;
  AlertService& operator=(const AlertService&) = delete;

  // The side jobs, made on first use; nullptr when none can run here.
  platform::SideJobs* Jobs() {
    // The jobs are kept until a started service stops, so a factory set after the first call does
    // not change the ones already made.
    if (!jobs_) {
      auto done = [this](platform::SideJobs::Id id, const platform::JobOutcome& outcome) {
        Ended(id, outcome);
      };
      jobs_ = factory_ ? factory_(machine_, done) : platform::MakeSideJobs(machine_, done);
    }
    return jobs_.get();
  }

  void Start(const AlertSettings& settings, const std::string& run_dir) {
    // Stopping first keeps a second start from registering the listener and the device twice, and
    // ends alerts that belong to the old settings.
    Stop(true);
    if (!settings.Any() || !Jobs()) return;
    settings_ = settings;
    run_dir_ = run_dir;
    base_env_ = PassedEnvironment();
    // A start is a new run: what it knows of earlier alerts is in run_dir.
    last_page_alert_ = -1;
    started_ = true;
    machine_.AddDevice(this);
    AddSysopEventListener(this);
  }

  // `listed`: the machine is alive, so the listener can be taken off.
  void Stop(bool listed) {
    // When not started this returns before the reset, so side jobs made early by Jobs, to look up
    // the command, are still there for Start.
    if (!started_) return;
    started_ = false;
    if (listed) RemoveSysopEventListener(this);
    machine_.RemoveDevice(this);
    // Cancels without a word, unlike Abandon, which reports each alert. Lines already in unlogged_
    // survive a stop and can still be logged.
    for (const Alert& alert : alerts_) {
      if (alert.job != 0) jobs_->Cancel(alert.job);
    }
    alerts_.clear();
    next_due_ = platform::kNever;
    jobs_.reset();
  }

  bool started() const { return started_; }
  bool Busy() const { return !alerts_.empty(); }
  void set_factory(SideJobsFactory factory) { factory_ = std::move(factory); }
  void set_log(std::function<void(const std::string&)> log) { log_ = std::move(log); }

  void ReportFailures() {
    while (!unlogged_.empty()) {
      // Taken off the queue before the log is called, so a line whose logging throws is not tried
      // again; it went to stderr when the alert failed. With no log set the queue is simply
      // emptied.
      const std::string line = std::move(unlogged_.front());
      unlogged_.pop_front();
      if (!log_) continue;
      try {
        log_(line);
      } catch (const platform::DosError& error) {
        WriteStderr("the alert failure could not be logged: " + error.detail);
      }
    }
  }

  // Stops every alert still running or waiting, each reported as failed.
  void Abandon() {
    // An alert on its first attempt is reported too, as no retry will follow. The loop only marks
    // alerts done and leaves the removal to Sweep, so the vector does not change under it.
    for (Alert& alert : alerts_) {
      if (alert.job != 0) jobs_->Cancel(alert.job);
      const std::string line = Report(alert, kEndedFirst);
      WriteStderr(line);
      unlogged_.push_back(line);
      alert.done = true;
    }
    Sweep();
  }

  bool TakeNotice() {
    if (!page_delivered_ || notice_told_) return false;
    notice_told_ = true;
    return true;
  }

  // SysopEventListener
  void OnSysopEvent(const SysopEventInfo& info) override {
    if (!Alerting(info.event)) return;
    prefix_ = Prefix();
    if (info.event == SysopEvent::kPageStarted) {
      in_page_ = true;
      ++page_;
      page_delivered_ = false;
      notice_told_ = false;
      reason_ = info.reason;
      const int64_t now = LocalSeconds(machine_.Wall());
      const int cooldown = settings_.cooldown_seconds;
      // This run's own last alert counts even where nothing can be kept.
      const bool over_here =
          last_page_alert_ < 0 || last_page_alert_ > now || now - last_page_alert_ >= cooldown;
      // With a cool-down of 300 and the last alert at 1000, a page at 1200 is silenced and one at
      // 1300 is not. The record in run_dir_ is asked only when this run's own check passes. A
      // silenced page leaves both times alone, so repeated paging does not prolong the silence.
      silenced_ = !over_here || !AlertCooldownOver(run_dir_, DoorNode(), now, cooldown);
      if (!silenced_) {
        last_page_alert_ = now;
        RecordPageAlert(run_dir_, DoorNode(), now);
      }
    }
    // Worked out before in_page_ is cleared below; otherwise the event that ends a silenced page
    // would still go out. Outside a page silenced_ is ignored, so a chat the sysop opens unasked
    // alerts when it ends.
    const bool silent = in_page_ && silenced_;
    // The answer of a page is followed by its chat; the other ends end it.
    if (info.event == SysopEvent::kUnanswered || info.event == SysopEvent::kAborted ||
        info.event == SysopEvent::kChatEnded) {
      in_page_ = false;
    }
    if (!silent) Send(Facts(info.event));
  }
  bool ReachesSysop() const override { return true; }

  // Device
  bool RunEvents(int64_t now) override {
    if (now < next_due_) return false;
    bool any = false;
    // Collected first: a retry that cannot start ends within the walk.
    for (size_t i = 0; i < alerts_.size(); ++i) {
      Alert& alert = alerts_[i];
      if (alert.job != 0 && now >= alert.limit_at) {
        jobs_->Cancel(alert.job);
        // With job back at 0, a result that still comes in for the cancelled id finds no alert in
        // Ended.
        alert.job = 0;
        Failed(i, "timed out after " + std::to_string(kAlertLimit / platform::kMicrosPerSecond) +
                      " s");
        // A first time-out has just set retry_at ahead of now, and the else below keeps this pass
        // from launching it again.
        any = true;
      } else if (alert.job == 0 && now >= alert.retry_at) {
        Launch(alert);
        any = true;
      }
    }
    Sweep();
    return any;
  }
  int64_t NextDeadline(int64_t /*now*/) const override { return next_due_; }
  // Nothing happens here but at deadlines; Sweep wakes it for a new one.
  int64_t QuietUntil(int64_t /*now*/) const override { return next_due_; }

 private:
  // One event on its way to one destination. While its job runs, limit_at is set and retry_at is
  // kNever; while it waits for the retry, job is 0 and it is the other way round. Sweep relies on
  // this when it takes the smaller of the two.
  struct Alert {
    AlertFacts facts;
    int target = -1;  // -1 the command, else a push
    int attempt = 1;
    uint64_t page = 0;
    platform::SideJobs::Id job = 0;  // 0 while waiting for the retry
    int64_t limit_at = platform::kNever;
    int64_t retry_at = platform::kNever;
    bool done = false;
  };

  // A snapshot taken at the event. A retry sends the same facts, so the time and minutes left are
  // those of the event, not of the second attempt.
  AlertFacts Facts(SysopEvent event) const {
    const DoorState& s = TheDoorState();
    AlertFacts facts;
    facts.event = event;
    facts.node = DoorNode();
    facts.caller = SafeText(s.CallerName);
    facts.reason = SafeText(reason_);
    facts.sysop = SafeText(!s.SysopName.empty() ? s.SysopName : s.SysopFirstName);
    facts.bbs_kind = SafeText(s.BbsKind);
    facts.program = SafeText(s.DoorName);
    facts.time = Iso8601(machine_.Wall());
    facts.minutes_left = static_cast<int>(MinutesLeftNow());
    return facts;
  }

  void Send(const AlertFacts& facts) {
    // Each destination gets its own Alert, so one failing neither delays nor repeats the others.
    // Launch is given the stored element, not the local one, because the job id must end up in
    // alerts_; a later push_back may move it, which is why results are matched by id.
    auto add = [&](int target) {
      Alert alert;
      alert.facts = facts;
      alert.target = target;
      alert.page = page_;
      alerts_.push_back(std::move(alert));
      Launch(alerts_.back());
    };
    if (!settings_.program.empty()) add(-1);
    for (size_t i = 0; i < settings_.pushes.size(); ++i)
      add(static_cast<int>(i));
    Sweep();
  }

  // Used for both attempts: it clears the retry time and gives the new job a full kAlertLimit of
  // its own.
  void Launch(Alert& alert) {
    alert.retry_at = platform::kNever;
    alert.limit_at = machine_.Now() + kAlertLimit;
    alert.job =
        alert.target < 0
            ? jobs_->StartProgram(AlertCommand(settings_, alert.facts, base_env_))
            : jobs_->StartPost(AlertPost(settings_.pushes[static_cast<size_t>(alert.target)],
                                         alert.facts, settings_.ca_file));
  }

  void Ended(platform::SideJobs::Id id, const platform::JobOutcome& outcome) {
    for (size_t i = 0; i < alerts_.size(); ++i) {
      if (alerts_[i].job != id || alerts_[i].done) continue;
      alerts_[i].job = 0;
      if (outcome.ok) {
        // The page number must match as well: a late delivery for an earlier page must not set the
        // flag for the one now running.
        if (alerts_[i].facts.event == SysopEvent::kPageStarted && alerts_[i].page == page_)
          page_delivered_ = true;
        alerts_[i].done = true;
      } else {
        Failed(i, outcome.failure);
      }
      break;
    }
    Sweep();
  }

  void Failed(size_t index, const std::string& why) {
    Alert& alert = alerts_[index];
    // The first failure only schedules the retry. If both attempts time out, an alert started at 0
    // s fails at 10 s, starts again at 12 s and is reported at 22 s.
    if (alert.attempt == 1) {
      alert.attempt = 2;
      alert.retry_at = machine_.Now() + kAlertRetryDelay;
      alert.limit_at = platform::kNever;
      return;
    }
    const std::string line = Report(alert, why);
    WriteStderr(line);
    unlogged_.push_back(line);
    alert.done = true;
  }

  // Drops finished alerts and finds the next moment one is due.
  void Sweep() {
    alerts_.erase(std::remove_if(alerts_.begin(), alerts_.end(),
                                 [](const Alert& alert) { return alert.done; }),
                  alerts_.end());
    // With no alerts left this stays kNever and RunEvents has nothing to do. Wake is needed
    // because NextDeadline and QuietUntil both return next_due_, which has just changed.
    next_due_ = platform::kNever;
    for (const Alert& alert : alerts_)
      next_due_ = std::min({next_due_, alert.limit_at, alert.retry_at});
    machine_.Wake(*this);
  }

  std::string Report(const Alert& alert, const std::string& why) const {
    // Only the file name or the host is shown, since a full path, arguments or push URL may hold
    // something private.
    const std::string to = alert.target < 0
                               ? FileName(settings_.program)
                               : settings_.pushes[static_cast<size_t>(alert.target)].host;
    return Capitalised(SysopEventName(alert.facts.event)) + " alert to " + to + " failed: " + why;
  }

  // "bellhop" for BELLHOP: the door's name as its messages start.
  static std::string Prefix() {
    std::string program = TheDoorState().DoorName;
    for (char& c : program) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return program.empty() ? "portico" : program;
  }

  // The name as the last event found it: this may run as the machine goes.
  void WriteStderr(const std::string& line) const {
    const std::string text = prefix_ + ": " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }

  platform::Machine& machine_;
  SideJobsFactory factory_;
  std::function<void(const std::string&)> log_;
  AlertSettings settings_;
  std::string run_dir_;
  std::vector<std::string> base_env_;
  std::unique_ptr<platform::SideJobs> jobs_;
  bool started_ = false;
  std::vector<Alert> alerts_;
  // Final failures in the order they happened, waiting for ReportFailures.
  std::deque<std::string> unlogged_;
  int64_t next_due_ = platform::kNever;
  // Counts page events; each Alert copies it, so Ended can tell which page it belongs to.
  uint64_t page_ = 0;
  // Wall-clock seconds of this run's last page alert, -1 for none. A value later than now means
  // the clock was set back, and the cool-down then counts as over.
  int64_t last_page_alert_ = -1;
  // Set by the page event and reused for the events that follow it.
  std::string reason_;
  std::string prefix_ = "portico";
  bool in_page_ = false;
  // Decided once at the page event and kept for its answer, its end and its chat's end.
  bool silenced_ = false;
  bool page_delivered_ = false;
  bool notice_told_ = false;
};

AlertService& TheService() {
  return platform::TheMachine().Resident<AlertService>();
}

}  // namespace

void StartAlerts() {
  AlertVariables variables;
  variables.command = std::getenv("PORTICO_ALERT_COMMAND");
  variables.url = std::getenv("PORTICO_ALERT_URL");
  variables.cooldown = std::getenv("PORTICO_ALERT_COOLDOWN");
  variables.ca_file = std::getenv("PORTICO_ALERT_CA_FILE");
  // A variable set to nothing counts as unset. With none set, start-up ends here, before the
  // service or its side jobs are asked for.
  const auto set = [](const char* value) { return value != nullptr && *value != '\0'; };
  if (!set(variables.command) && !set(variables.url) && !set(variables.cooldown) &&
      !set(variables.ca_file)) {
    return;
  }
  AlertService& service = TheService();
  platform::SideJobs* jobs = service.Jobs();
  std::string error;
  const std::optional<AlertSettings> settings = ParseAlertSettings(
      variables,
      [&](const std::string& name) { return jobs ? jobs->FindProgram(name) : std::string(); },
      error);
  // The lines below use settings without a check, so they depend on FailStartup not returning.
  if (!settings) FailStartup(error);
  if (settings->Any() && jobs == nullptr) {
    FailStartup(
        std::string(settings->program.empty() ? "PORTICO_ALERT_URL" : "PORTICO_ALERT_COMMAND") +
        ": alerts cannot be sent from this program");
  }
  std::string run_dir;
  // The directory is needed only to carry the cool-down over to later runs. If there is none,
  // run_dir stays empty, a notice is shown and last_page_alert_ alone applies.
  if (settings->Any() && settings->cooldown_seconds > 0) {
    std::string problem;
    run_dir = jobs->RunDirectory(problem);
    if (run_dir.empty()) {
      StartupMessage("The page alerts' cool-down is kept for this run only: " + problem, Yellow);
    }
  }
  service.Start(*settings, run_dir);
}

void StartAlerts(const AlertSettings& settings, const std::string& run_dir) {
  TheService().Start(settings, run_dir);
}

void StopAlerts() {
  TheService().Stop(true);
}

bool AlertsStarted() {
  return TheService().started();
}

void SetSideJobsFactory(SideJobsFactory factory) {
  TheService().set_factory(std::move(factory));
}

void SetAlertLog(std::function<void(const std::string& line)> log) {
  TheService().set_log(std::move(log));
}

void ReportAlertFailures() {
  TheService().ReportFailures();
}

bool TakePageAlertNotice() {
  return TheService().TakeNotice();
}

void AbandonAlerts() {
  TheService().Abandon();
}

void FinishAlerts() {
  AlertService& service = TheService();
  // Idling lets the machine run on, so results, time-outs and retries can empty alerts_ and end
  // the loop. The log comes after it, to include failures met while waiting.
  while (service.Busy())
    platform::Idle();
  service.ReportFailures();
}

}  // namespace kit
