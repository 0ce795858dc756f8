// bellhop as a caller on a socket pair meets it, on a copy of the PCBoard 14
// sample installation (node 2, headless console unless said), beside the
// same figure of a door written straight to the socket (bench/direct_door),
// both measured in the same run. Each benchmark reports bellhop's figure,
// the direct door's and, where it counts, their ratio:
//
//   Display100K        CPU and wall time from the reason's Enter to the last
//                      byte of a 100 KB ANSI screen
//   FiftyDoors         50 doors showing that screen at once: "cores", the CPU
//                      seconds of the 50 displays together (the cores a board
//                      needs to show all 50 within a second; the direct door
//                      takes about 0.1), the wall time until the last screen
//                      is in, "busy_cores" (the CPU seconds over that wall
//                      time, which stays near 1 or more for any door on a
//                      machine with as many cores, as the displays overlap),
//                      and the PSS of each while all 50 wait at a question
//   StartToFirstQuestion  exec to the first question's last byte
//   Memory             PSS at the first question of a door alone, peak RSS
//                      of a whole run
//   HangUpToExit       the caller's socket closed at the first question to
//                      the process gone, the drop file written back
//   EchoLatency        a key typed at the reason question to its echo
//   IdleAtPrompt       CPU per second while waiting at the first question
//   ChatKeystroke      bytes on the caller's line per key typed in a chat
//                      (the sysop answers on a pseudo-terminal console)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/child_fds.h"
#include "tests/support/exec_args.h"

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

// Which door runs.
enum class Kind { kBellhop, kDirect };

const char* Binary(Kind kind) {
  return kind == Kind::kBellhop ? BELLHOP_BINARY : DIRECT_DOOR_BINARY;
}

// A pseudo-terminal for the sysop's console: the door's controlling
// terminal, 80x25, read here so that drawing never blocks.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    unlockpt(master_);
    slave_ = ptsname(master_);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    const int slave = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ioctl(slave, TIOCSWINSZ, &size);
    close(slave);
  }
  ~Pty() { close(master_); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  int master() const { return master_; }
  const std::string& slave() const { return slave_; }
  void Drain() const {
    char buffer[65536];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0 || read(master_, buffer, sizeof buffer) <= 0) return;
    }
  }

 private:
  int master_ = -1;
  std::string slave_;
};

// A door with the caller's end of a socket pair in the benchmark's hands.
class Door {
 public:
  Door(Kind kind, const Installation& installation, const std::string& config,
       const Pty* console = nullptr)
      : console_(console) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    std::vector<std::string> args = {"door", config};
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "PORTICO_COM1=fd:" + std::to_string(kCallerFd),
        "PORTICO_COM2=none",
        std::string("PORTICO_CONSOLE=") + (console ? "tty" : "none"),
        "PORTICO_DRIVES=C=" + installation.dir().string(),
        "TERM=xterm",
    };
    std::vector<char*> argv = testing_support::ExecPointers(args);
    std::vector<char*> envp = testing_support::ExecPointers(env);
    const std::string dir = installation.dir().string();
    const std::string tty = console ? console->slave() : std::string();
    const char* binary = Binary(kind);
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      // Opened after setsid, the console becomes the controlling terminal.
      if (!tty.empty()) close(open(tty.c_str(), O_RDWR));
      if (!testing_support::MoveDescriptors(
              {{pair[1], kCallerFd}, {devnull, 0}, {devnull, 1}, {devnull, 2}}))
        _exit(125);
      if (chdir(dir.c_str()) != 0) _exit(126);
      execve(binary, argv.data(), envp.data());
      _exit(127);
    }
    close(devnull);
    close(pair[1]);
    fd_ = pair[0];
  }
  ~Door() {
    CloseLine();
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  Clock::time_point started() const { return started_; }
  pid_t pid() const { return pid_; }
  int fd() const { return fd_; }
  size_t received() const { return received_.size(); }

  // Takes what has arrived; false at the end of the line.
  bool ReadSome() {
    char buffer[65536];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    received_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  // Whether `text` has arrived since the last text found.
  bool Arrived(std::string_view text) {
    const size_t at = received_.find(text, searched_);
    if (at == std::string::npos) {
      searched_ = received_.size() > text.size() ? received_.size() - text.size() : searched_;
      return false;
    }
    searched_ = at + text.size();
    return true;
  }
  // Reads until `text` has arrived; false after `timeout_ms`.
  bool WaitFor(std::string_view text, int timeout_ms = 20000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!Arrived(text)) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) return false;
      pollfd p[2] = {{fd_, POLLIN, 0}, {console_ ? console_->master() : -1, POLLIN, 0}};
      if (poll(p, 2, left) <= 0) continue;
      if (console_ && p[1].revents) console_->Drain();
      if (p[0].revents && !ReadSome()) return false;
    }
    return true;
  }
  void Send(std::string_view bytes) {
    // A door that has ended already gets nothing, and no SIGPIPE either.
    if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return;
  }
  void CloseLine() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Reaps the door; its resource use.
  rusage Reap() {
    rusage usage{};
    int status = 0;
    wait4(pid_, &status, 0, &usage);
    ended_ = true;
    return usage;
  }
  // Answers "n", reads to the end and reaps the door.
  rusage Finish() {
    Send("n\r");
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0 || !ReadSome()) break;
    }
    return Reap();
  }
  // To the reason question.
  bool ToReason() {
    if (!WaitFor(kQuestion)) return false;
    Send("y\r");
    return WaitFor(kReasonQuestion);
  }

 private:
  const Pty* console_;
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

// Proportional set size in KB, while the process lives.
long PssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string word;
  while (in >> word) {
    if (word == "Pss:") {
      long kb = 0;
      in >> kb;
      return kb;
    }
  }
  return 0;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}
double Millis(Clock::duration d) {
  return Seconds(d) * 1e3;
}

// A figure of both doors, averaged over the iterations.
struct Pair {
  double sum[2] = {0, 0};
  int count[2] = {0, 0};
  void Add(Kind kind, double value) {
    sum[static_cast<int>(kind)] += value;
    ++count[static_cast<int>(kind)];
  }
  double Mean(Kind kind) const {
    const int i = static_cast<int>(kind);
    return count[i] ? sum[i] / count[i] : 0;
  }
  // Sets name_bellhop, name_direct and, with `ratio`, name_ratio.
  void Report(benchmark::State& state, const std::string& name, bool ratio = true) const {
    const double bellhop = Mean(Kind::kBellhop);
    const double direct = Mean(Kind::kDirect);
    state.counters[name + "_bellhop"] = bellhop;
    state.counters[name + "_direct"] = direct;
    if (ratio && direct > 0) state.counters[name + "_ratio"] = bellhop / direct;
  }
};

constexpr Kind kKinds[] = {Kind::kBellhop, Kind::kDirect};

void BM_StartToFirstQuestion(benchmark::State& state) {
  Installation installation;
  Pair ms;
  for (auto _ : state) {
    for (Kind kind : kKinds) {
      Door door(kind, installation, "REMOTE.CFG");
      if (!door.WaitFor(kQuestion)) {
        state.SkipWithError("no first question");
        return;
      }
      ms.Add(kind, Millis(Clock::now() - door.started()));
      door.Finish();
    }
  }
  ms.Report(state, "ms");
}
BENCHMARK(BM_StartToFirstQuestion)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_IdleAtPrompt(benchmark::State& state) {
  Installation installation;
  constexpr auto kWait = std::chrono::seconds(3);
  Pair cpu_ms_per_second;
  for (auto _ : state) {
    for (Kind kind : kKinds) {
      Door door(kind, installation, "REMOTE.CFG");
      if (!door.WaitFor(kQuestion)) {
        state.SkipWithError("no first question");
        return;
      }
      const int64_t cpu_before = CpuNanos(door.pid());
      const auto before = Clock::now();
      // The caller sits at the question and types nothing.
      std::this_thread::sleep_for(kWait);
      const int64_t cpu = CpuNanos(door.pid()) - cpu_before;
      cpu_ms_per_second.Add(kind, static_cast<double>(cpu) / 1e6 / Seconds(Clock::now() - before));
      door.Finish();
    }
  }
  cpu_ms_per_second.Report(state, "cpu_ms_per_s", false);
}
BENCHMARK(BM_IdleAtPrompt)->Unit(benchmark::kMillisecond)->Iterations(1);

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
constexpr const char* kScreenEnd = "end of the screen\r\n";

// An installation whose "NoPage" screen is the 100 KB one.
class ScreenInstallation : public Installation {
 public:
  ScreenInstallation() : screen_(AnsiScreen()) {
    std::ofstream(dir() / "NOPAGEG", std::ios::binary) << screen_;
  }
  size_t size() const { return screen_.size(); }

 private:
  std::string screen_;
};

void BM_Display100K(benchmark::State& state) {
  ScreenInstallation installation;
  Pair cpu_ms, wall_ms;
  long peak_kb[2] = {0, 0};
  for (auto _ : state) {
    for (Kind kind : kKinds) {
      Door door(kind, installation, "RCLOSED.CFG");
      if (!door.ToReason()) {
        state.SkipWithError("no reason question");
        return;
      }
      const int64_t cpu_before = CpuNanos(door.pid());
      const auto start = Clock::now();
      door.Send("show me\r");
      if (!door.WaitFor(kScreenEnd, 120000)) {
        state.SkipWithError("the screen did not arrive");
        return;
      }
      wall_ms.Add(kind, Millis(Clock::now() - start));
      cpu_ms.Add(kind, static_cast<double>(CpuNanos(door.pid()) - cpu_before) / 1e6);
      const rusage usage = door.Finish();
      peak_kb[static_cast<int>(kind)] = std::max(peak_kb[static_cast<int>(kind)], usage.ru_maxrss);
    }
  }
  cpu_ms.Report(state, "cpu_ms");
  wall_ms.Report(state, "wall_ms");
  state.counters["peak_rss_KB_bellhop"] = static_cast<double>(peak_kb[0]);
  state.counters["peak_rss_KB_direct"] = static_cast<double>(peak_kb[1]);
}
BENCHMARK(BM_Display100K)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FiftyDoors(benchmark::State& state) {
  constexpr int kDoors = 50;
  ScreenInstallation installation;
  Pair cores, busy_cores, wall_ms, pss_kb;
  for (auto _ : state) {
    for (Kind kind : kKinds) {
      std::vector<std::unique_ptr<Door>> doors;
      for (int i = 0; i < kDoors; ++i) {
        doors.push_back(std::make_unique<Door>(kind, installation, "RCLOSED.CFG"));
        if (!doors.back()->ToReason()) {
          state.SkipWithError("no reason question");
          return;
        }
      }
      // The program's pages are shared among the doors, as on a board.
      for (const auto& door : doors)
        pss_kb.Add(kind, static_cast<double>(PssKb(door->pid())));
      int64_t cpu_before = 0;
      for (const auto& door : doors)
        cpu_before += CpuNanos(door->pid());
      const auto start = Clock::now();
      for (const auto& door : doors)
        door->Send("show me\r");
      // Every caller reads as its bytes come.
      std::vector<bool> done(kDoors, false);
      int left = kDoors;
      while (left > 0) {
        std::vector<pollfd> fds;
        std::vector<int> which;
        for (int i = 0; i < kDoors; ++i) {
          if (done[i]) continue;
          fds.push_back(pollfd{doors[i]->fd(), POLLIN, 0});
          which.push_back(i);
        }
        if (poll(fds.data(), fds.size(), 120000) <= 0) {
          state.SkipWithError("the screens did not arrive");
          return;
        }
        for (size_t k = 0; k < fds.size(); ++k) {
          if (!fds[k].revents) continue;
          Door& door = *doors[which[k]];
          if (!door.ReadSome() || door.Arrived(kScreenEnd)) {
            done[which[k]] = true;
            --left;
          }
        }
      }
      const auto elapsed = Clock::now() - start;
      int64_t cpu = -cpu_before;
      for (const auto& door : doors)
        cpu += CpuNanos(door->pid());
      cores.Add(kind, static_cast<double>(cpu) / 1e9);
      busy_cores.Add(kind, static_cast<double>(cpu) / 1e9 / Seconds(elapsed));
      wall_ms.Add(kind, Millis(elapsed));
    }
  }
  cores.Report(state, "cores");
  busy_cores.Report(state, "busy_cores", false);
  wall_ms.Report(state, "wall_ms");
  pss_kb.Report(state, "pss_KB_each");
}
BENCHMARK(BM_FiftyDoors)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Memory(benchmark::State& state) {
  ScreenInstallation installation;
  Pair pss_kb;
  long peak_kb[2] = {0, 0};
  for (auto _ : state) {
    for (Kind kind : kKinds) {
      Door door(kind, installation, "RCLOSED.CFG");
      if (!door.WaitFor(kQuestion)) {
        state.SkipWithError("no first question");
        return;
      }
      pss_kb.Add(kind, static_cast<double>(PssKb(door.pid())));
      door.Send("y\r");
      door.WaitFor(kReasonQuestion);
      door.Send("a whole run\r");
      door.WaitFor(kScreenEnd);
      const rusage usage = door.Finish();
      peak_kb[static_cast<int>(kind)] = std::max(peak_kb[static_cast<int>(kind)], usage.ru_maxrss);
    }
  }
  pss_kb.Report(state, "pss_KB");
  state.counters["peak_rss_KB_bellhop"] = static_cast<double>(peak_kb[0]);
  state.counters["peak_rss_KB_direct"] = static_cast<double>(peak_kb[1]);
}
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HangUpToExit(benchmark::State& state) {
  Installation installation;
  Pair ms;
  for (auto _ : state) {
    for (Kind kind : kKinds) {
      Door door(kind, installation, "REMOTE.CFG");
      if (!door.WaitFor(kQuestion)) {
        state.SkipWithError("no first question");
        return;
      }
      // Let the door settle into its wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const auto start = Clock::now();
      door.CloseLine();
      door.Reap();
      ms.Add(kind, Millis(Clock::now() - start));
    }
  }
  ms.Report(state, "ms");
}
BENCHMARK(BM_HangUpToExit)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_EchoLatency(benchmark::State& state) {
  constexpr int kKeys = 20;
  Installation installation;
  Pair us;
  for (auto _ : state) {
    for (Kind kind : kKinds) {
      Door door(kind, installation, "RCLOSED.CFG");
      if (!door.ToReason()) {
        state.SkipWithError("no reason question");
        return;
      }
      for (int i = 0; i < kKeys; ++i) {
        const std::string key(1, static_cast<char>('a' + i));
        const auto start = Clock::now();
        door.Send(key);
        if (!door.WaitFor(key)) {
          state.SkipWithError("no echo");
          return;
        }
        us.Add(kind, Millis(Clock::now() - start) * 1e3);
      }
    }
  }
  us.Report(state, "us");
}
BENCHMARK(BM_EchoLatency)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChatKeystroke(benchmark::State& state) {
  constexpr int kKeys = 20;
  Installation installation;
  Pair bytes;
  for (auto _ : state) {
    for (Kind kind : kKinds) {
      Pty console;
      Door door(kind, installation, "REMOTE.CFG", &console);
      if (!door.ToReason()) {
        state.SkipWithError("no reason question");
        return;
      }
      door.Send("chat\r");
      if (kind == Kind::kBellhop) {
        // The sysop answers the page.
        if (!door.WaitFor("Paging Sysop")) {
          state.SkipWithError("no page");
          return;
        }
        if (write(console.master(), " ", 1) != 1 || !door.WaitFor("started chat at")) {
          state.SkipWithError("no chat");
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        door.WaitFor("\n", 100);
        door.Arrived("never there");
      } else if (!door.WaitFor("chat")) {
        state.SkipWithError("no echo");
        return;
      }
      for (int i = 0; i < kKeys; ++i) {
        const std::string key(1, static_cast<char>('a' + i % 26));
        const size_t before = door.received();
        door.Send(key);
        if (!door.WaitFor(key)) {
          state.SkipWithError("no echo");
          return;
        }
        bytes.Add(kind, static_cast<double>(door.received() - before));
      }
    }
  }
  bytes.Report(state, "bytes_per_key");
}
BENCHMARK(BM_ChatKeystroke)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
