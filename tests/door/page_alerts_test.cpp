// The page alerts in BELLHOP's flow, on the virtual clock with side jobs
// that the test plans: what goes out for each event, the caller's notice,
// the time limit and the retry, the reports, the cool-down. The jobs
// themselves (programs, HTTP) are the end-to-end tests' business.
#include "kit/services/alerts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door/door.h"
#include "kit/services/sysop_events.h"
#include "tests/door/door_fixture.h"
#include "tests/support/dos_files.h"
#include "tests/support/fake_side_jobs.h"

namespace door {
namespace {

using door_testing::DoorLines;
using door_testing::Pcboard14;
using testing_support::FakeSideJobs;
using testing_support::Seconds;

constexpr const char* kNotice = "The sysop has been notified.";

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

class PageAlertsTest : public door_testing::DoorTest {
 protected:
  PageAlertsTest() : DoorTest(12, 0, 0) {
    settings_.program = "/bin/record";
    settings_.arguments = {"record", "-q"};
  }

  // The jobs go as `planner` says; alerts start with settings_.
  void Plan(FakeSideJobs::Planner planner, const std::string& run_dir = "") {
    kit::SetSideJobsFactory(
        [this, planner, run_dir](platform::Machine& machine, platform::SideJobs::Done done) {
          auto jobs = std::make_unique<FakeSideJobs>(machine, std::move(done), planner, run_dir);
          jobs_ = jobs.get();
          return jobs;
        });
    kit::StartAlerts(settings_, run_dir);
  }

  // A page for "why"; the caller gives up at `abort_at` seconds (0: never).
  door_testing::DoorEnd Page(double abort_at = 0) {
    InstallPcboard14(Pcboard14{}, DoorLines::AllHours('Y'));
    AttachCaller();
    const int64_t start = Now();
    caller().TypeAt(start + Seconds(1), "y\r");
    caller().TypeAt(start + Seconds(2), "why\r");
    if (abort_at > 0) caller().TypeAt(start + Seconds(abort_at), " ");
    return RunTheDoor("");
  }

  // The last argument of each program started: its event.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const FakeSideJobs::Job& job : jobs_->jobs()) {
      if (job.program) events.push_back(job.program_job.args.back());
    }
    return events;
  }
  std::vector<std::string> LogLinesWith(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : ActivityLines()) {
      if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  kit::AlertSettings settings_;
  FakeSideJobs* jobs_ = nullptr;
};

FakeSideJobs::Plan Delivered(double after_seconds) {
  return {Seconds(after_seconds), {true, {}}};
}
FakeSideJobs::Plan Failed(double after_seconds, const std::string& why) {
  return {Seconds(after_seconds), {false, why}};
}
FakeSideJobs::Plan Hangs() {
  return {platform::kNever, {}};
}

TEST_F(PageAlertsTest, DeliveredPageTellsTheCallerOnceAndEveryEventGoesOut) {
  Plan([](const FakeSideJobs::Job&, int) { return Delivered(0.3); });
  const door_testing::DoorEnd end = Page();
  EXPECT_EQ(Events(), (std::vector<std::string>{"page", "unanswered"}));
  EXPECT_EQ(jobs_->jobs()[0].program_job.args, (std::vector<std::string>{"record", "-q", "page"}));
  EXPECT_EQ(Count(CallerText(), kNotice), 1u) << CallerText();
  // After the first ring's dot, on a line of its own; the dots go on below.
  EXPECT_NE(CallerText().find("(Press SPACE to abort) ..\n" + std::string(kNotice) + "\n....."),
            std::string::npos)
      << CallerText();
  EXPECT_EQ(beeps(), 30);
  EXPECT_TRUE(LogLinesWith("alert").empty()) << ActivityLog();
  EXPECT_EQ(end.stderr_text, "");
}

TEST_F(PageAlertsTest, AnsweredAndAbortedPagesSendTheirEvents) {
  const struct {
    const char* name;
    double caller_space_at;
    double sysop_space_at;
    std::vector<std::string> events;
  } cases[] = {
      {"aborted", 3.5, 0, {"page", "aborted"}},
      {"answered", 0, 4.5, {"page", "answered", "chat-ended"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plan([](const FakeSideJobs::Job&, int) { return Delivered(0.1); });
    if (c.sysop_space_at > 0) {
      keyboard().Press(" ", Now() + Seconds(c.sysop_space_at));
      keyboard().Press("\x1b", Now() + Seconds(c.sysop_space_at + 40));
    }
    Page(c.caller_space_at);
    EXPECT_EQ(Events(), c.events);
    // By the next ring it was known.
    EXPECT_EQ(Count(CallerText(), kNotice), 1u) << CallerText();
    kit::StopAlerts();
  }
}

TEST_F(PageAlertsTest, HangingAlertIsCutAtItsLimitRetriedOnceAndReportedOnceWhileTheRingsKeepTime) {
  Plan([](const FakeSideJobs::Job&, int) { return Hangs(); });
  const door_testing::DoorEnd end = Page();
  ASSERT_GE(jobs_->jobs().size(), 2u);
  const FakeSideJobs::Job& first = jobs_->jobs()[0];
  const FakeSideJobs::Job& retry = jobs_->jobs()[1];
  EXPECT_EQ(first.program_job.args.back(), "page");
  EXPECT_EQ(retry.program_job.args.back(), "page");
  EXPECT_TRUE(first.cancelled);
  EXPECT_TRUE(retry.cancelled);
  // Cut after ten seconds, tried again two seconds later.
  EXPECT_EQ(retry.started_at - first.started_at, Seconds(10 + 2));
  // The rings: thirty, a second each, as without alerts.
  EXPECT_EQ(beeps(), 30);
  EXPECT_GE(ThePageFlow().PageDuration, 30);
  EXPECT_LT(ThePageFlow().PageDuration, 31);
  EXPECT_EQ(Count(CallerText(), kNotice), 0u);
  // The page's failure is logged during the rings, the unanswered one's
  // when the door closes (it waits for it); each once, on stderr too.
  EXPECT_EQ(LogLinesWith("Page alert to record failed: timed out after 10 s").size(), 1u)
      << ActivityLog();
  EXPECT_EQ(LogLinesWith("Unanswered alert to record failed: timed out after 10 s").size(), 1u)
      << ActivityLog();
  EXPECT_EQ(Count(end.stderr_text, "bellhop: Page alert to record failed: timed out after 10 s\n"),
            1u)
      << end.stderr_text;
  EXPECT_EQ(Count(end.stderr_text, "alert"), 2u) << end.stderr_text;
  EXPECT_EQ(jobs_->Running(), 0u);
}

TEST_F(PageAlertsTest, CallerHangingUpEndsTheDoorAtOnceWithItsAlertsReported) {
  Plan([](const FakeSideJobs::Job&, int) { return Hangs(); });
  InstallPcboard14(Pcboard14{}, DoorLines::AllHours('Y'));
  AttachCaller();
  const int64_t start = Now();
  caller().TypeAt(start + Seconds(1), "y\r");
  caller().TypeAt(start + Seconds(2), "why\r");
  caller().DropCarrierAt(start + Seconds(5.5));
  const door_testing::DoorEnd end = RunTheDoor("");
  // The close does not wait for the hanging alert.
  EXPECT_LT(Now() - start, Seconds(8));
  EXPECT_TRUE(jobs_->jobs()[0].cancelled);
  EXPECT_EQ(jobs_->Running(), 0u);
  EXPECT_EQ(LogLinesWith("Page alert to record failed: the door ended first").size(), 1u)
      << ActivityLog();
  EXPECT_EQ(Count(end.stderr_text, "bellhop: Page alert to record failed: the door ended first\n"),
            1u)
      << end.stderr_text;
}

TEST_F(PageAlertsTest, FailureRetriedOnceAfterTwoSeconds) {
  const struct {
    const char* name;
    FakeSideJobs::Plan second;
    bool notified;
    size_t reports;
  } cases[] = {
      {"the retry goes out", Delivered(0.2), true, 0},
      {"the retry fails too", Failed(0.2, "HTTP 503"), false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.program.clear();
    settings_.pushes = {
        kit::PushTarget{kit::PushKind::kNtfy, "https://tok:en@ntfy.sh/secret", "ntfy.sh"}};
    const FakeSideJobs::Plan second = c.second;
    Plan([second](const FakeSideJobs::Job& job, int attempt) {
      if (job.post_job.body.find("is paging") == std::string::npos) return Delivered(0.1);
      return attempt == 1 ? Failed(0.1, "HTTP 503") : second;
    });
    const door_testing::DoorEnd end = Page(8.5);
    ASSERT_GE(jobs_->jobs().size(), 2u);
    // The failure after 0.1 s, the retry two seconds after it.
    EXPECT_EQ(jobs_->jobs()[1].started_at - jobs_->jobs()[0].started_at, Seconds(0.1 + 2));
    EXPECT_EQ(Count(CallerText(), kNotice), c.notified ? 1u : 0u) << CallerText();
    const std::vector<std::string> reports = LogLinesWith("Page alert to ntfy.sh failed: HTTP 503");
    EXPECT_EQ(reports.size(), c.reports) << ActivityLog();
    EXPECT_EQ(end.stderr_text.find("secret"), std::string::npos) << end.stderr_text;
    EXPECT_EQ(end.stderr_text.find("tok"), std::string::npos) << end.stderr_text;
    EXPECT_EQ(ActivityLog().find("secret"), std::string::npos);
    kit::StopAlerts();
  }
}

TEST_F(PageAlertsTest, CooldownSilencesAWholePageAndOutlivesTheRun) {
  testing_support::TempDir run_dir;
  settings_.cooldown_seconds = 60;
  const auto delivered = [](const FakeSideJobs::Job&, int) { return Delivered(0.1); };
  Plan(delivered, run_dir.path());
  Page(3.5);
  EXPECT_EQ(Events(), (std::vector<std::string>{"page", "aborted"}));
  EXPECT_TRUE(run_dir.Exists("alert-node-2"));

  // The door started again: a page within the minute raises nothing, and
  // the caller is not told of an alert; the page itself rings as ever.
  kit::StopAlerts();
  Plan(delivered, run_dir.path());
  const int beeps_before = beeps();
  Page(3.5);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(beeps() - beeps_before, 2);
  EXPECT_EQ(Count(CallerText(), kNotice), 0u);

  clock().Advance(Seconds(60));
  kit::StopAlerts();
  Plan(delivered, run_dir.path());
  Page(3.5);
  EXPECT_EQ(Events(), (std::vector<std::string>{"page", "aborted"}));
}

TEST_F(PageAlertsTest, ConfiguredAlertsReachTheSysop) {
  EXPECT_FALSE(kit::SysopEventsReachSysop());
  Plan([](const FakeSideJobs::Job&, int) { return Delivered(0); });
  EXPECT_TRUE(kit::SysopEventsReachSysop());
  kit::StopAlerts();
  EXPECT_FALSE(kit::SysopEventsReachSysop());
}

}  // namespace
}  // namespace door
