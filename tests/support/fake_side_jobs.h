// Side jobs for in-process tests: nothing runs; each job ends when and how
// the test's plan says, on the machine's virtual clock, or never.
#ifndef PORTICO_TESTS_SUPPORT_FAKE_SIDE_JOBS_H_
#define PORTICO_TESTS_SUPPORT_FAKE_SIDE_JOBS_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/side_jobs.h"

namespace testing_support {

// A job's fate is settled when it starts: Add asks the planner and stores the end time and
// outcome. As a device of the machine, the object gives the earliest pending end through
// NextDeadline and reports due jobs to done_ from RunEvents. Jobs are never erased, so a test can
// look back at them; each one ends up reported or cancelled, not both, or stays pending.
class FakeSideJobs : public platform::SideJobs, public platform::Device {
 public:
  struct Job {
    Id id = 0;
    bool program = false;
    platform::ProgramJob program_job;
    platform::PostJob post_job;
    int64_t started_at = 0;
    int64_t ends_at = platform::kNever;  // kNever: hangs
    platform::JobOutcome outcome;
    bool cancelled = false;
    bool reported = false;
  };
  // How a job goes: after how long (kNever: never) and with what outcome.
  struct Plan {
    int64_t after = 0;
    platform::JobOutcome outcome{true, {}};
  };
  using Planner = std::function<Plan(const Job& job, int attempt_of_its_kind)>;

  FakeSideJobs(platform::Machine& machine, Done done, Planner planner, std::string run_dir)
      : machine_(machine),
        done_(std::move(done)),
        planner_(std::move(planner)),
        run_dir_(std::move(run_dir)) {
    machine_.AddDevice(this);
  }
  // The machine is held by reference and must outlive this object.
  ~FakeSideJobs() override { machine_.RemoveDevice(this); }

  Id StartProgram(const platform::ProgramJob& job) override {
    Job started;
    started.program = true;
    started.program_job = job;
    return Add(std::move(started));
  }
  Id StartPost(const platform::PostJob& job) override {
    Job started;
    started.post_job = job;
    return Add(std::move(started));
  }
  // A cancelled job is never reported to done_. An unknown id, or one already reported, changes
  // nothing.
  void Cancel(Id id) override {
    for (Job& job : jobs_) {
      if (job.id == id && !job.reported) job.cancelled = true;
    }
  }
  size_t Running() const override {
    size_t running = 0;
    for (const Job& job : jobs_)
      running += !job.reported && !job.cancelled;
    return running;
  }
  std::string FindProgram(const std::string& name) const override { return "/bin/" + name; }
  std::string RunDirectory(std::string& problem) override {
    if (run_dir_.empty()) problem = "no run directory in this test";
    return run_dir_;
  }

  bool RunEvents(int64_t now) override {
    bool any = false;
    // An index, because done_ may start jobs and make jobs_ reallocate. The size is read again on
    // each turn, so a job added by a report is looked at in the same call.
    for (size_t i = 0; i < jobs_.size(); ++i) {
      if (jobs_[i].reported || jobs_[i].cancelled || jobs_[i].ends_at > now) continue;
      // Marked before the call, so that Running() no longer counts this job if done_ asks.
      jobs_[i].reported = true;
      const Job job = jobs_[i];  // the report may start more jobs
      done_(job.id, job.outcome);
      any = true;
    }
    return any;
  }
  int64_t NextDeadline(int64_t /*now*/) const override {
    int64_t next = platform::kNever;
    for (const Job& job : jobs_) {
      if (!job.reported && !job.cancelled && job.ends_at < next) next = job.ends_at;
    }
    return next;
  }

  const std::vector<Job>& jobs() const { return jobs_; }

 private:
  Id Add(Job job) {
    job.id = static_cast<Id>(jobs_.size() + 1);
    job.started_at = machine_.Now();
    // Counts earlier jobs of the same kind with equal arguments, URL and body, so the third
    // identical start is attempt 3 and a plan can fail the first tries.
    int attempt = 1;
    for (const Job& earlier : jobs_)
      attempt +=
          earlier.program == job.program && earlier.program_job.args == job.program_job.args &&
          earlier.post_job.url == job.post_job.url && earlier.post_job.body == job.post_job.body;
    const Plan plan = planner_(job, attempt);
    // kNever is passed on as it is, since adding the start time would spoil the marker. Otherwise
    // a start at 1000 with `after` 500 ends at 1500.
    job.ends_at = plan.after == platform::kNever ? platform::kNever : job.started_at + plan.after;
    job.outcome = plan.outcome;
    jobs_.push_back(std::move(job));
    return jobs_.back().id;
  }

  platform::Machine& machine_;
  Done done_;
  Planner planner_;
  std::string run_dir_;
  std::vector<Job> jobs_;
};

}  // namespace testing_support

#endif  // PORTICO_TESTS_SUPPORT_FAKE_SIDE_JOBS_H_
