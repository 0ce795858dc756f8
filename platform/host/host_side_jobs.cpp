#include "platform/host/host_side_jobs.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "platform/host/http_posts.h"
#include "platform/host/run_dir.h"
#include "platform/host/spawned_program.h"

namespace platform {
namespace {

// Without a pidfd to poll, a program's end is looked for this often.
constexpr int64_t kReapInterval = kMicrosPerSecond / 20;
// The search path when the door has no PATH, as the shell's default.
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

class HostSideJobs : public SideJobs, public Device {
 public:
  HostSideJobs(Machine& machine, Done done)
      : machine_(machine), done_(std::move(done)), posts_(machine) {
    machine_.AddDevice(this);
  }
  ~HostSideJobs() override { machine_.RemoveDevice(this); }
  HostSideJobs(const HostSideJobs&) = delete;
  HostSideJobs& operator=(const HostSideJobs&) = delete;

  Id StartProgram(const ProgramJob& job) override {
    const Id id = ++last_id_;
    programs_.emplace(id, std::make_unique<SpawnedProgram>(job));
    // A program that could not start is reported at the next pass.
    look_ = true;
    machine_.Wake(*this);
    return id;
  }

  Id StartPost(const PostJob& job) override {
    const Id id = ++last_id_;
    posts_.Start(id, job);
    posts_running_.push_back(id);
    machine_.Wake(*this);
    return id;
  }

  void Cancel(Id id) override {
    const auto it = programs_.find(id);
    if (it != programs_.end()) {
      it->second->Kill();
      // Kept until reaped, so that no zombie is left behind.
      killed_.push_back(std::move(it->second));
      programs_.erase(it);
      return;
    }
    posts_.Cancel(id);
    Forget(id);
  }

  size_t Running() const override { return programs_.size() + posts_running_.size(); }

  std::string FindProgram(const std::string& name) const override {
    const char* path = std::getenv("PATH");
    return platform::FindProgram(name, path ? path : kDefaultPath);
  }

  std::string RunDirectory(std::string& problem) override {
    const std::optional<RunDirSettings> settings = RunDirFromEnvironment(problem);
    if (!settings || !PrepareRunDir(*settings, problem)) return {};
    return settings->path;
  }

  // Device
  bool RunEvents(int64_t now) override {
    bool any = false;
    if (look_ || (now >= next_reap_ && !programs_.empty())) {
      look_ = false;
      next_reap_ = now + kReapInterval;
      any |= ReapPrograms();
    }
    if (!posts_running_.empty()) {
      for (const auto& [id, outcome] : posts_.Run(now)) {
        Forget(id);
        done_(id, outcome);
        any = true;
      }
    }
    return any;
  }

  int64_t NextDeadline(int64_t /*now*/) const override {
    int64_t deadline = posts_running_.empty() ? kNever : posts_.NextDeadline(0);
    const bool unwatched =
        std::any_of(programs_.begin(), programs_.end(),
                    [](const auto& entry) { return entry.second->WaitDescriptor() < 0; }) ||
        std::any_of(killed_.begin(), killed_.end(),
                    [](const auto& program) { return program->WaitDescriptor() < 0; });
    if (unwatched) deadline = std::min(deadline, next_reap_);
    return deadline;
  }

  // Work comes from the idle wait (after which every device is visited),
  // from starting a job (which wakes this) and at the deadlines.
  int64_t QuietUntil(int64_t now) const override {
    if (look_) return 0;
    int64_t until = posts_running_.empty() ? kNever : posts_.NextDeadline(0);
    if (!programs_.empty()) until = std::min(until, next_reap_);
    return std::max(until, now);
  }

  void CollectWaits(std::vector<pollfd>& fds) override {
    for (const auto& [id, program] : programs_) {
      if (program->WaitDescriptor() >= 0)
        fds.push_back(pollfd{program->WaitDescriptor(), POLLIN, 0});
    }
    for (const auto& program : killed_) {
      if (program->WaitDescriptor() >= 0)
        fds.push_back(pollfd{program->WaitDescriptor(), POLLIN, 0});
    }
    if (!posts_running_.empty()) posts_.CollectWaits(fds);
  }

  void OnReady(const pollfd& fd) override {
    bool program_ended = false;
    for (const auto& [id, program] : programs_)
      program_ended |= program->WaitDescriptor() == fd.fd;
    for (const auto& program : killed_)
      program_ended |= program->WaitDescriptor() == fd.fd;
    // A descriptor is a program's or a post's, whatever else is ready.
    if (program_ended) {
      look_ = true;
    } else {
      posts_.OnReady(fd);
    }
  }

 private:
  bool ReapPrograms() {
    killed_.erase(
        std::remove_if(killed_.begin(), killed_.end(),
                       [](const auto& program) { return program->Finished().has_value(); }),
        killed_.end());
    // Reported after the walk: a report may start or cancel other jobs.
    std::vector<std::pair<Id, JobOutcome>> ended;
    for (auto it = programs_.begin(); it != programs_.end();) {
      if (std::optional<JobOutcome> outcome = it->second->Finished()) {
        ended.emplace_back(it->first, std::move(*outcome));
        it = programs_.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& [id, outcome] : ended)
      done_(id, outcome);
    return !ended.empty();
  }

  void Forget(Id id) {
    posts_running_.erase(std::remove(posts_running_.begin(), posts_running_.end(), id),
                         posts_running_.end());
  }

  Machine& machine_;
  Done done_;
  HttpPosts posts_;
  Id last_id_ = 0;
  std::map<Id, std::unique_ptr<SpawnedProgram>> programs_;
  std::vector<std::unique_ptr<SpawnedProgram>> killed_;
  std::vector<Id> posts_running_;
  bool look_ = false;
  int64_t next_reap_ = 0;
};

}  // namespace

std::unique_ptr<SideJobs> MakeHostSideJobs(Machine& machine, SideJobs::Done done) {
  return std::make_unique<HostSideJobs>(machine, std::move(done));
}

}  // namespace platform
