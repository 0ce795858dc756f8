// The host's side jobs with real programs and a real HTTP stand-in, on a
// machine with the host's clock: every wait is the machine's idle call,
// bounded by a deadline.
#include "platform/host/host_side_jobs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/machine.h"
#include "tests/support/dos_files.h"
#include "tests/support/files.h"
#include "tests/support/http_stand_in.h"

namespace platform {
namespace {

using testing_support::HttpStandIn;

// A /proc entry of a process that is gone or a zombie.
bool Dead(const std::string& pid) {
  const std::string stat = testing_support::ReadFile("/proc/" + pid + "/stat");
  return stat.empty() || stat.find(") Z ") != std::string::npos;
}

class SideJobsTest : public ::testing::Test {
 protected:
  SideJobsTest() : machine_(std::make_unique<RealClock>()) {
    jobs_ = MakeHostSideJobs(
        machine_, [this](SideJobs::Id id, const JobOutcome& outcome) { outcomes_[id] = outcome; });
  }

  // Runs the machine's idle wait until `done`; false after `timeout_ms`.
  bool IdleUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      machine_.Idle(machine_.Now() + 100000);
    }
    return true;
  }
  std::optional<JobOutcome> Outcome(SideJobs::Id id) {
    if (!IdleUntil([&] { return outcomes_.count(id) > 0; })) return std::nullopt;
    return outcomes_[id];
  }
  SideJobs::Id Shell(const std::string& script, std::vector<std::string> env = {}) {
    return jobs_->StartProgram(ProgramJob{"/bin/sh", {"sh", "-c", script}, std::move(env)});
  }

  Machine machine_;
  std::unique_ptr<SideJobs> jobs_;
  std::map<SideJobs::Id, JobOutcome> outcomes_;
  testing_support::TempDir dir_;
};

TEST_F(SideJobsTest, ProgramsEndAsTheirStatusSays) {
  const struct {
    ProgramJob job;
    bool ok;
    std::string failure;
  } cases[] = {
      {{"/bin/true", {"true"}, {}}, true, ""},
      {{"/bin/false", {"false"}, {}}, false, "exit status 1"},
      {{"/bin/sh", {"sh", "-c", "kill -9 $$"}, {}}, false, "killed by signal 9"},
      {{"/nonexistent/pager", {"pager"}, {}}, false, "cannot start: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job.path);
    const std::optional<JobOutcome> outcome = Outcome(jobs_->StartProgram(c.job));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->ok, c.ok);
    EXPECT_EQ(outcome->failure, c.failure);
  }
  EXPECT_EQ(jobs_->Running(), 0u);
}

TEST_F(SideJobsTest, ProgramGetsOnlyWhatItIsGiven) {
  // A descriptor of the door's that is not close-on-exec, as the caller's
  // inherited line is.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  // Ignored as the door has it; put back as it was, since lines of later
  // tests in this process rely on its being ignored.
  const sighandler_t pipe_before = signal(SIGPIPE, SIG_IGN);
  // The program records its process id and becomes a sleep, whose
  // descriptors, signals and group the test then looks at.
  const std::string pid_file = dir_.path() + "/pid";
  const SideJobs::Id id =
      Shell("echo $$ > " + pid_file + "; env > " + pid_file + ".env; exec sleep 30",
            {"PATH=/usr/bin:/bin", "ONLY=this"});
  signal(SIGPIPE, pipe_before);
  close(leaked);
  ASSERT_TRUE(IdleUntil([&] {
    const std::string pid = testing_support::ReadFile(pid_file);
    return !pid.empty() &&
           testing_support::ReadFile("/proc/" + pid.substr(0, pid.size() - 1) + "/cmdline")
                   .rfind("sleep", 0) == 0;
  }));
  std::string pid = testing_support::ReadFile(pid_file);
  pid.pop_back();
  const std::string proc = "/proc/" + pid;
  std::vector<std::string> fds;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd"))
    fds.push_back(entry.path().filename().string());
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/0"), "/dev/null");
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/1"), "/dev/null");
  const std::string status = testing_support::ReadFile(proc + "/status");
  const size_t ignored = status.find("SigIgn:\t");
  ASSERT_NE(ignored, std::string::npos);
  const uint64_t mask = std::stoull(status.substr(ignored + 8, 16), nullptr, 16);
  // SIGHUP, SIGINT, SIGPIPE and SIGTERM as the door has them, not as it set
  // them.
  EXPECT_EQ(mask & ((1u << (SIGHUP - 1)) | (1u << (SIGINT - 1)) | (1u << (SIGPIPE - 1)) |
                    (1u << (SIGTERM - 1))),
            0u)
      << status;
  EXPECT_EQ(getpgid(std::stoi(pid)), std::stoi(pid)) << "a group of its own";
  const std::string env = testing_support::ReadFile(pid_file + ".env");
  EXPECT_NE(env.find("ONLY=this\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("HOME="), std::string::npos) << env;
  jobs_->Cancel(id);
  EXPECT_TRUE(IdleUntil([&] { return Dead(pid); }));
}

TEST_F(SideJobsTest, CancelKillsTheWholeGroupAndReportsNothing) {
  const std::string pid_file = dir_.path() + "/sleeper";
  const SideJobs::Id id = Shell("sleep 30 & echo $! > " + pid_file + "; wait");
  ASSERT_TRUE(IdleUntil([&] { return !testing_support::ReadFile(pid_file).empty(); }));
  std::string sleeper = testing_support::ReadFile(pid_file);
  sleeper.pop_back();
  EXPECT_EQ(jobs_->Running(), 1u);
  jobs_->Cancel(id);
  EXPECT_EQ(jobs_->Running(), 0u);
  EXPECT_TRUE(IdleUntil([&] { return Dead(sleeper); })) << sleeper;
  // The killed shell is reaped by the jobs themselves, and not reported.
  machine_.Idle(machine_.Now() + 200000);
  EXPECT_EQ(outcomes_.count(id), 0u);
}

TEST_F(SideJobsTest, PostsEndAsTheServerAnswers) {
  HttpStandIn server([](const HttpStandIn::Request& r) {
    if (r.target == "/hang") return 0;
    return r.target == "/down" ? 503 : 204;
  });
  PostJob post{server.Url("/ok"), {"Content-Type: text/plain", "Title: hello"}, "the body", ""};
  std::optional<JobOutcome> outcome = Outcome(jobs_->StartPost(post));
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->ok) << outcome->failure;
  ASSERT_EQ(server.Requests().size(), 1u);
  const HttpStandIn::Request request = server.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "the body");
  EXPECT_EQ(request.headers.at("title"), "hello");
  EXPECT_EQ(request.headers.count("expect"), 0u);

  post.url = server.Url("/down");
  outcome = Outcome(jobs_->StartPost(post));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->failure, "HTTP 503");

  // Nothing listens there.
  post.url = "http://127.0.0.1:" + std::to_string(testing_support::FreePort()) + "/secret-path";
  outcome = Outcome(jobs_->StartPost(post));
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ok);
  EXPECT_EQ(outcome->failure.find("secret"), std::string::npos) << outcome->failure;

  post.url = "ftp://127.0.0.1/x";
  outcome = Outcome(jobs_->StartPost(post));
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ok);

  post.url = server.Url("/hang");
  const SideJobs::Id hanging = jobs_->StartPost(post);
  ASSERT_TRUE(IdleUntil([&] { return server.Requests().size() >= 3; }));
  EXPECT_EQ(jobs_->Running(), 1u);
  jobs_->Cancel(hanging);
  EXPECT_EQ(jobs_->Running(), 0u);
  machine_.Idle(machine_.Now() + 100000);
  EXPECT_EQ(outcomes_.count(hanging), 0u);
}

TEST(FindProgramTest, AbsolutePathsAndAbsoluteSearchDirectoriesOnly) {
  testing_support::TempDir dir;
  const std::string runnable = dir.Write("bin/pager", "#!/bin/sh\n");
  chmod(runnable.c_str(), 0755);
  const std::string plain = dir.Write("bin/notes", "text\n");
  dir.MakeDir("bin/folder");
  const std::string bin = dir.path() + "/bin";
  EXPECT_EQ(FindProgram(runnable, ""), runnable);
  EXPECT_EQ(FindProgram(plain, ""), "");
  EXPECT_EQ(FindProgram(bin + "/folder", ""), "");
  EXPECT_EQ(FindProgram("pager", "/nowhere::" + bin), runnable);
  EXPECT_EQ(FindProgram("notes", bin), "");
  EXPECT_EQ(FindProgram("sh", "/nowhere:/bin"), "/bin/sh");
  // A relative entry would be the BBS's current directory.
  ASSERT_EQ(chdir(bin.c_str()), 0);
  EXPECT_EQ(FindProgram("pager", ".:bin"), "");
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(FindProgram("bin/pager", "/"), "");
  EXPECT_EQ(FindProgram("", bin), "");
}

}  // namespace
}  // namespace platform
