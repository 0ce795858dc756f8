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
//                      (the process's own, since its exec) of a run to the
//                      end of the 100 KB screen
//   HangUpToExit       the caller's socket closed at the first question to
//                      the process gone, the drop file written back
//   EchoLatency        a key typed at the reason question to its echo
//   IdleAtPrompt       CPU per second while waiting at the first question
//   ChatKeystroke      bytes on the caller's line per key typed in a chat
//                      (the sysop answers on a pseudo-terminal console)
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/process_figures.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/pty.h"

namespace {

using bench::CpuNanos;
using bench::HighWaterKb;
using bench::PssKb;
using Clock = std::chrono::steady_clock;

constexpr int kCallerFd = 10;
constexpr const char* kQuestion = "Do you wish to page Gideon? ";
constexpr const char* kReasonQuestion = "What is your reason for paging Gideon? ";

// A copy of examples/pcboard14 in a temporary directory.
class Installation : public testing_support::Installation {
 public:
  Installation() : testing_support::Installation("pcboard14") {}
};

// Which door runs.
enum class Kind { kBellhop, kDirect };

const char* Binary(Kind kind) {
  return kind == Kind::kBellhop ? BELLHOP_BINARY : DIRECT_DOOR_BINARY;
}

// A door with the caller's end of a socket pair in the benchmark's hands,
// and with `console` a pseudo-terminal for the sysop's console (the door's
// controlling terminal, 80x25), read here so that drawing never blocks.
class Door {
 public:
  Door(Kind kind, const Installation& installation, const std::string& config, bool console = false)
      : console_(console ? std::make_unique<testing_support::Pty>() : nullptr),
        started_(Clock::now()),
        child_(Options(kind, installation, config, console_.get())) {
    child_.Watch(child_.caller(), [this](std::string_view bytes) { received_.append(bytes); });
    if (console_) child_.Watch(console_->master(), [](std::string_view) {});
  }

  Clock::time_point started() const { return started_; }
  pid_t pid() const { return child_.pid(); }
  int fd() const { return child_.caller(); }
  size_t received() const { return received_.size(); }
  testing_support::Pty& console() { return *console_; }

  // Takes what has arrived; false at the end of the line.
  bool ReadSome() {
    child_.Pump(0);
    return !child_.AtEnd(child_.caller());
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
  // Reads until `text` has arrived; false after `timeout_ms` or at the end
  // of the line.
  bool WaitFor(std::string_view text, int timeout_ms = 20000) {
    bool arrived = false;
    child_.WaitUntil(
        [&] {
          arrived = Arrived(text);
          return arrived || child_.AtEnd(child_.caller());
        },
        timeout_ms);
    return arrived;
  }
  // A door that has ended already gets nothing, and no SIGPIPE either.
  void Send(std::string_view bytes) { child_.Send(bytes); }
  void CloseLine() { child_.HangUp(); }
  // Reaps the door; its resource use.
  rusage Reap() { return child_.Reap(); }
  // Nanoseconds the door has run on a CPU so far; once it has ended and
  // been reaped (reading its line does that), its whole run's.
  int64_t CpuSoFar() {
    if (const int64_t nanos = CpuNanos(pid())) return nanos;
    const rusage usage = Reap();
    return (static_cast<int64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
            usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) *
           1000;
  }
  // Answers "n", reads to the end and reaps the door.
  rusage Finish() {
    Send("n\r");
    child_.WaitUntil([&] { return child_.AtEnd(child_.caller()); }, 20000);
    return Reap();
  }
  // To the reason question.
  bool ToReason() {
    if (!WaitFor(kQuestion)) return false;
    Send("y\r");
    return WaitFor(kReasonQuestion);
  }

 private:
  static testing_support::ChildProcess::Options Options(Kind kind, const Installation& installation,
                                                        const std::string& config,
                                                        const testing_support::Pty* console) {
    testing_support::ChildProcess::Options options;
    options.binary = Binary(kind);
    options.args = {"door", config};
    options.env = {
        {"PATH", "/usr/bin:/bin"},
        {"PORTICO_COM1", "fd:" + std::to_string(kCallerFd)},
        {"PORTICO_COM2", "none"},
        {"PORTICO_CONSOLE", console ? "tty" : "none"},
        {"PORTICO_DRIVES", "C=" + installation.dir().string()},
        {"TERM", "xterm"},
    };
    options.dir = installation.dir().string();
    options.caller_fd = kCallerFd;
    if (console) options.terminal = console->slave();
    return options;
  }

  std::unique_ptr<testing_support::Pty> console_;
  std::string received_;
  size_t searched_ = 0;
  Clock::time_point started_;
  // Last: started once everything above is in place, gone before it.
  testing_support::ChildProcess child_;
};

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

// Where a measured door is brought before its measure.
enum class At { kFirstQuestion, kReasonQuestion };
struct Run {
  const char* config = "REMOTE.CFG";
  At at = At::kFirstQuestion;
  bool console = false;  // the sysop's console on a pseudo-terminal
};

// Every iteration, for each kind in turn: a door started as `run` says and
// brought to its question, then `measure(kind, door)`. A door that does not
// get there, or a measure that returns false (having said why with
// SkipWithError), ends the benchmark: false.
template <typename Measure>
bool ForBothDoors(benchmark::State& state, const Installation& installation, const Run& run,
                  Measure measure) {
  for (auto _ : state) {
    for (Kind kind : kKinds) {
      Door door(kind, installation, run.config, run.console);
      const bool there = run.at == At::kReasonQuestion ? door.ToReason() : door.WaitFor(kQuestion);
      if (!there) {
        state.SkipWithError(run.at == At::kReasonQuestion ? "no reason question"
                                                          : "no first question");
        return false;
      }
      if (!measure(kind, door)) return false;
    }
  }
  return true;
}

void BM_StartToFirstQuestion(benchmark::State& state) {
  Installation installation;
  Pair ms;
  const bool done = ForBothDoors(state, installation, Run{}, [&](Kind kind, Door& door) {
    ms.Add(kind, Millis(Clock::now() - door.started()));
    door.Finish();
    return true;
  });
  if (done) ms.Report(state, "ms");
}
BENCHMARK(BM_StartToFirstQuestion)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_IdleAtPrompt(benchmark::State& state) {
  Installation installation;
  constexpr auto kWait = std::chrono::seconds(3);
  Pair cpu_ms_per_second;
  const bool done = ForBothDoors(state, installation, Run{}, [&](Kind kind, Door& door) {
    const int64_t cpu_before = CpuNanos(door.pid());
    const auto before = Clock::now();
    // The caller sits at the question and types nothing.
    std::this_thread::sleep_for(kWait);
    const int64_t cpu = CpuNanos(door.pid()) - cpu_before;
    cpu_ms_per_second.Add(kind, static_cast<double>(cpu) / 1e6 / Seconds(Clock::now() - before));
    door.Finish();
    return true;
  });
  if (done) cpu_ms_per_second.Report(state, "cpu_ms_per_s", false);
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
    testing_support::WriteFile(dir() / "NOPAGEG", screen_);
  }
  size_t size() const { return screen_.size(); }

 private:
  std::string screen_;
};

void BM_Display100K(benchmark::State& state) {
  ScreenInstallation installation;
  Pair cpu_ms, wall_ms;
  long peak_kb[2] = {0, 0};
  const Run run{.config = "RCLOSED.CFG", .at = At::kReasonQuestion};
  const bool done = ForBothDoors(state, installation, run, [&](Kind kind, Door& door) {
    const int64_t cpu_before = CpuNanos(door.pid());
    const auto start = Clock::now();
    door.Send("show me\r");
    if (!door.WaitFor(kScreenEnd, 120000)) {
      state.SkipWithError("the screen did not arrive");
      return false;
    }
    wall_ms.Add(kind, Millis(Clock::now() - start));
    cpu_ms.Add(kind, static_cast<double>(door.CpuSoFar() - cpu_before) / 1e6);
    // The run's peak, up to the end of the screen.
    peak_kb[static_cast<int>(kind)] =
        std::max(peak_kb[static_cast<int>(kind)], HighWaterKb(door.pid()));
    door.Finish();
    return true;
  });
  if (!done) return;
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
      // Every caller reads as its bytes come; each door's CPU is taken as
      // its last byte arrives.
      std::vector<bool> done(kDoors, false);
      int64_t cpu = -cpu_before;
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
            cpu += door.CpuSoFar();
          }
        }
      }
      const auto elapsed = Clock::now() - start;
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
  const Run run{.config = "RCLOSED.CFG"};
  const bool done = ForBothDoors(state, installation, run, [&](Kind kind, Door& door) {
    pss_kb.Add(kind, static_cast<double>(PssKb(door.pid())));
    door.Send("y\r");
    door.WaitFor(kReasonQuestion);
    door.Send("a whole run\r");
    door.WaitFor(kScreenEnd);
    peak_kb[static_cast<int>(kind)] =
        std::max(peak_kb[static_cast<int>(kind)], HighWaterKb(door.pid()));
    door.Finish();
    return true;
  });
  if (!done) return;
  pss_kb.Report(state, "pss_KB");
  state.counters["peak_rss_KB_bellhop"] = static_cast<double>(peak_kb[0]);
  state.counters["peak_rss_KB_direct"] = static_cast<double>(peak_kb[1]);
}
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HangUpToExit(benchmark::State& state) {
  Installation installation;
  Pair ms;
  const bool done = ForBothDoors(state, installation, Run{}, [&](Kind kind, Door& door) {
    // Let the door settle into its wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = Clock::now();
    door.CloseLine();
    door.Reap();
    ms.Add(kind, Millis(Clock::now() - start));
    return true;
  });
  if (done) ms.Report(state, "ms");
}
BENCHMARK(BM_HangUpToExit)->Unit(benchmark::kMillisecond)->Iterations(10);

// The caller types `keys` keys, a to t, each once its echo is in; for each
// key, the time to its echo and the bytes the door sent for it.
bool TypeKeys(benchmark::State& state, Kind kind, Door& door, int keys, Pair& us, Pair& bytes) {
  for (int i = 0; i < keys; ++i) {
    const std::string key(1, static_cast<char>('a' + i % 26));
    const size_t before = door.received();
    const auto start = Clock::now();
    door.Send(key);
    if (!door.WaitFor(key)) {
      state.SkipWithError("no echo");
      return false;
    }
    us.Add(kind, Millis(Clock::now() - start) * 1e3);
    bytes.Add(kind, static_cast<double>(door.received() - before));
  }
  return true;
}

void BM_EchoLatency(benchmark::State& state) {
  constexpr int kKeys = 20;
  Installation installation;
  Pair us, bytes;
  const Run run{.config = "RCLOSED.CFG", .at = At::kReasonQuestion};
  const bool done = ForBothDoors(state, installation, run, [&](Kind kind, Door& door) {
    return TypeKeys(state, kind, door, kKeys, us, bytes);
  });
  if (done) us.Report(state, "us");
}
BENCHMARK(BM_EchoLatency)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChatKeystroke(benchmark::State& state) {
  constexpr int kKeys = 20;
  Installation installation;
  Pair us, bytes;
  const Run run{.at = At::kReasonQuestion, .console = true};
  const bool done = ForBothDoors(state, installation, run, [&](Kind kind, Door& door) {
    door.Send("chat\r");
    if (kind == Kind::kBellhop) {
      // The sysop answers the page.
      if (!door.WaitFor("Paging Sysop")) {
        state.SkipWithError("no page");
        return false;
      }
      door.console().Type(" ");
      if (!door.WaitFor("started chat at")) {
        state.SkipWithError("no chat");
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      door.WaitFor("\n", 100);
      door.Arrived("never there");
    } else if (!door.WaitFor("chat")) {
      state.SkipWithError("no echo");
      return false;
    }
    return TypeKeys(state, kind, door, kKeys, us, bytes);
  });
  if (done) bytes.Report(state, "bytes_per_key");
}
BENCHMARK(BM_ChatKeystroke)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
