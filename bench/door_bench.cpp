// The real `bellhop` binary, as a caller on a socket pair meets it, on a
// copy of the PCBoard 14 sample installation (node 2, headless console):
//
//   StartToFirstQuestion  process start to the first question's last byte
//                         on the caller's line
//   IdleAtPrompt          CPU the door uses per second while it waits at
//                         the first question (the aim: under 1 ms)
//   PeakMemory            the largest resident set of a whole run
//   DisplayFile100K       a 100 KB ANSI "NoPage" screen shown to the caller,
//                         from the reason's Enter to the screen's last byte
//   OneWrite100K          the same bytes handed over in one write, for
//                         comparison
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCallerFd = 10;
constexpr const char* kQuestion = "Do you wish to page Gideon? ";
constexpr const char* kReasonQuestion = "What is your reason for paging Gideon? ";

// A copy of examples/pcboard14 in a temporary directory.
class Installation {
 public:
  Installation() {
    char pattern[] = "/tmp/bellhop-bench-XXXXXX";
    root_ = mkdtemp(pattern);
    dir_ = root_ / "pcboard14";
    fs::copy(fs::path(PORTICO_EXAMPLES) / "pcboard14", dir_, fs::copy_options::recursive);
  }
  ~Installation() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;
  const fs::path& dir() const { return dir_; }

 private:
  fs::path root_;
  fs::path dir_;
};

// The door with the caller's end of a socket pair in the test's hands.
class Door {
 public:
  Door(const Installation& installation, const std::string& config) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    std::vector<std::string> args = {"bellhop", config};
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "PORTICO_COM1=fd:" + std::to_string(kCallerFd),
        "PORTICO_COM2=none",
        "PORTICO_CONSOLE=none",
        "PORTICO_DRIVES=C=" + installation.dir().string(),
    };
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);
    const std::string dir = installation.dir().string();
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      dup2(pair[1], kCallerFd);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      if (chdir(dir.c_str()) != 0) _exit(126);
      execve(BELLHOP_BINARY, argv.data(), envp.data());
      _exit(127);
    }
    close(devnull);
    close(pair[1]);
    fd_ = pair[0];
  }
  ~Door() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  Clock::time_point started() const { return started_; }
  pid_t pid() const { return pid_; }

  // Reads until `text` has arrived; false after `timeout_ms`.
  bool WaitFor(std::string_view text, int timeout_ms = 20000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (received_.find(text, searched_) == std::string::npos) {
      searched_ = received_.size() > text.size() ? received_.size() - text.size() : 0;
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      char buffer[65536];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      received_.append(buffer, static_cast<size_t>(n));
    }
    searched_ = received_.find(text, searched_) + text.size();
    return true;
  }
  void Send(std::string_view bytes) {
    // A door that has ended already gets nothing, and no SIGPIPE either.
    if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return;
  }
  // Answers "n", reads to the end and reaps the door; its resource use.
  rusage Finish() {
    Send("n\r");
    char buffer[65536];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) break;
      if (read(fd_, buffer, sizeof buffer) <= 0) break;
    }
    rusage usage{};
    int status = 0;
    wait4(pid_, &status, 0, &usage);
    ended_ = true;
    return usage;
  }

 private:
  static std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
      pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool ended_ = false;
  std::string received_;
  size_t searched_ = 0;
  Clock::time_point started_;
};

// Nanoseconds the process has run on a CPU, from the scheduler's count.
int64_t CpuNanos(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  int64_t nanos = 0;
  in >> nanos;
  return nanos;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_StartToFirstQuestion(benchmark::State& state) {
  Installation installation;
  for (auto _ : state) {
    Door door(installation, "REMOTE.CFG");
    if (!door.WaitFor(kQuestion)) {
      state.SkipWithError("no first question");
      return;
    }
    state.SetIterationTime(Seconds(Clock::now() - door.started()));
    door.Finish();
  }
}
BENCHMARK(BM_StartToFirstQuestion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_IdleAtPrompt(benchmark::State& state) {
  Installation installation;
  constexpr auto kWait = std::chrono::seconds(3);
  double cpu_ms_per_second = 0;
  for (auto _ : state) {
    Door door(installation, "REMOTE.CFG");
    if (!door.WaitFor(kQuestion)) {
      state.SkipWithError("no first question");
      return;
    }
    const int64_t cpu_before = CpuNanos(door.pid());
    const auto before = Clock::now();
    // The caller sits at the question and types nothing.
    std::this_thread::sleep_for(kWait);
    const int64_t cpu = CpuNanos(door.pid()) - cpu_before;
    const double elapsed = Seconds(Clock::now() - before);
    cpu_ms_per_second = static_cast<double>(cpu) / 1e6 / elapsed;
    state.SetIterationTime(static_cast<double>(cpu) / 1e9);
    door.Finish();
  }
  state.counters["cpu_ms_per_s"] = cpu_ms_per_second;
}
BENCHMARK(BM_IdleAtPrompt)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);

void BM_PeakMemory(benchmark::State& state) {
  Installation installation;
  long peak_kb = 0;
  for (auto _ : state) {
    Door door(installation, "RCLOSED.CFG");
    if (!door.WaitFor(kQuestion)) {
      state.SkipWithError("no first question");
      return;
    }
    door.Send("y\r");
    door.WaitFor(kReasonQuestion);
    door.Send("a whole run\r");
    const rusage usage = door.Finish();
    peak_kb = std::max(peak_kb, usage.ru_maxrss);
  }
  state.counters["peak_rss_KB"] = static_cast<double>(peak_kb);
}
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

// About 100 KB of ANSI art: coloured lines under 80 columns, CR LF ended,
// and a last line the reader knows.
std::string AnsiScreen() {
  std::string text;
  int line = 0;
  while (text.size() < 100 * 1024) {
    for (int colour = 31; colour <= 37; ++colour) {
      text += "\x1b[1;" + std::to_string(colour) + "m";
      text += std::string(9, static_cast<char>('A' + (line + colour) % 26));
    }
    text += "\x1b[0m line " + std::to_string(++line) + "\r\n";
  }
  return text + "end of the screen\r\n";
}

void BM_DisplayFile100K(benchmark::State& state) {
  Installation installation;
  const std::string screen = AnsiScreen();
  std::ofstream(installation.dir() / "NOPAGEG", std::ios::binary) << screen;
  for (auto _ : state) {
    Door door(installation, "RCLOSED.CFG");
    if (!door.WaitFor(kQuestion)) {
      state.SkipWithError("no first question");
      return;
    }
    door.Send("y\r");
    door.WaitFor(kReasonQuestion);
    const auto start = Clock::now();
    door.Send("show me\r");
    if (!door.WaitFor("end of the screen\r\n", 120000)) {
      state.SkipWithError("the screen did not arrive");
      return;
    }
    state.SetIterationTime(Seconds(Clock::now() - start));
    door.Finish();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * screen.size()));
}
BENCHMARK(BM_DisplayFile100K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OneWrite100K(benchmark::State& state) {
  const std::string screen = AnsiScreen();
  for (auto _ : state) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    const auto start = Clock::now();
    std::thread writer([&] {
      size_t done = 0;
      while (done < screen.size()) {
        const ssize_t n = write(pair[0], screen.data() + done, screen.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    });
    size_t got = 0;
    char buffer[65536];
    while (got < screen.size()) {
      const ssize_t n = read(pair[1], buffer, sizeof buffer);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    state.SetIterationTime(Seconds(Clock::now() - start));
    writer.join();
    close(pair[0]);
    close(pair[1]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * screen.size()));
}
BENCHMARK(BM_OneWrite100K)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
