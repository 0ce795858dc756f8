#include "platform/host/spawned_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/host/host_side_jobs.h"

namespace platform {
namespace {

std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts)
    pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

JobOutcome FromStatus(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return JobOutcome{true, {}};
  if (WIFEXITED(status))
    return JobOutcome{false, "exit status " + std::to_string(WEXITSTATUS(status))};
  if (WIFSIGNALED(status))
    return JobOutcome{false, "killed by signal " + std::to_string(WTERMSIG(status))};
  return JobOutcome{false, "ended abnormally"};
}

// Everything the child gets besides its arguments and environment.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    // The caller's line, the console, the logs: nothing of the door's but
    // its standard error.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    // The door ignores SIGPIPE and may block signals; the child starts clean.
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    // A group of its own: a time limit kills what the program started too,
    // and the terminal's Ctrl-C does not reach it.
    posix_spawnattr_setpgroup(&attributes_, 0);
    posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

bool IsRunnable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindProgram(const std::string& name, const std::string& search_path) {
  if (name.empty()) return {};
  if (name.front() == '/') return IsRunnable(name) ? name : std::string();
  if (name.find('/') != std::string::npos) return {};
  size_t start = 0;
  while (start <= search_path.size()) {
    size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    const std::string dir = search_path.substr(start, end - start);
    // An empty entry means the current directory, which for a door is the
    // BBS's: only absolute directories are searched.
    if (!dir.empty() && dir.front() == '/') {
      const std::string candidate = dir + "/" + name;
      if (IsRunnable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

SpawnedProgram::SpawnedProgram(const ProgramJob& job) {
  const SpawnSetup setup;
  std::vector<char*> argv = Pointers(job.args);
  std::vector<char*> envp = Pointers(job.env);
  // glibc's posix_spawn waits until the child has run exec, so a program
  // that cannot be run is known here.
  const int error = posix_spawn(&pid_, job.path.c_str(), setup.actions(), setup.attributes(),
                                argv.data(), envp.data());
  if (error != 0) {
    pid_ = -1;
    outcome_ = JobOutcome{false, std::string("cannot start: ") + std::strerror(error)};
    return;
  }
  const long fd = syscall(SYS_pidfd_open, pid_, 0);
  if (fd >= 0) pidfd_.Reset(static_cast<int>(fd));  // close-on-exec already
}

SpawnedProgram::~SpawnedProgram() {
  if (pid_ <= 0 || outcome_) return;
  Kill();
  // Reaped if already gone; otherwise left to init when the door ends
  // (a process stuck in the kernel would hold the door up).
  int status = 0;
  waitpid(pid_, &status, WNOHANG);
}

std::optional<JobOutcome> SpawnedProgram::Finished() {
  if (outcome_ || pid_ <= 0) return outcome_;
  int status = 0;
  const pid_t reaped = waitpid(pid_, &status, WNOHANG);
  if (reaped == pid_) {
    outcome_ = FromStatus(status);
    pidfd_.Reset();
  } else if (reaped < 0 && errno != EINTR) {
    outcome_ = JobOutcome{false, std::string("lost: ") + std::strerror(errno)};
    pidfd_.Reset();
  }
  return outcome_;
}

void SpawnedProgram::Kill() {
  if (pid_ > 0 && !outcome_) kill(-pid_, SIGKILL);
}

}  // namespace platform
