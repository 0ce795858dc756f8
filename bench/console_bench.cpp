// The console served on its socket, measured on the real `bellhop` (PCBoard
// 14 sample installation, headless, the console on its socket only) with
// in-process viewers speaking the protocol, each beside a baseline taken in
// the same run:
//
//   ViewerKeyToCallerEcho  a key sent by an attached viewer in a chat to its
//                          arrival at the caller; baseline: the caller's own
//                          key to its echo at the reason question
//   ScreenChangeToViewer   a caller's key to the diff that shows its echo
//                          reaching a viewer's socket; baseline: the echo
//                          reaching the caller
//   IdleWithThreeViewers   CPU per second of a door waiting at its first
//                          question with three viewers attached (goal: under
//                          1 ms/s); baseline: the same door with none
//   List250Doors           `portico-console list` with 250 doors (small
//                          stand-ins speaking the protocol) in the run
//                          directory; baseline: the same with none
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/process_figures.h"
#include "platform/console_protocol/messages.h"
#include "platform/host/console_sockets.h"
#include "tests/support/child_process.h"
#include "tests/support/installation.h"

namespace {

namespace fs = std::filesystem;
namespace cp = platform::console_protocol;
using bench::CpuNanos;
using Clock = std::chrono::steady_clock;

// The descriptor the caller's socket has inside the door. PORTICO_COM1 names it as "fd:10" and
// caller_fd places it there, so both must come from this one value.
constexpr int kCallerFd = 10;
// Matched byte for byte in what the caller receives, trailing space included, so a wait ends only
// when the whole prompt is in.
constexpr const char* kQuestion = "Do you wish to page Gideon? ";
constexpr const char* kReasonQuestion = "What is your reason for paging Gideon? ";

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// bellhop on a copy of examples/pcboard14, its run directory its own.
class Door {
 public:
  // Members are built in declaration order: the copy, the run directory's path inside it, then the
  // process that needs both. The watcher keeps `this`, so a Door must stay where it was built.
  Door()
      : installation_("pcboard14"),
        run_dir_((installation_.dir() / "run").string()),
        child_(Options(installation_, run_dir_)) {
    child_.Watch(child_.caller(), [this](std::string_view bytes) { received_.append(bytes); });
  }
  pid_t pid() const { return child_.pid(); }
  const std::string& run_dir() const { return run_dir_; }
  void Send(std::string_view bytes) { child_.Send(bytes); }
  // Consumes the caller's output up to the end of `text`, so the next wait matches only what came
  // later. False on a timeout, or when the line ends without the text.
  bool WaitFor(std::string_view text, int timeout_ms = 20000) {
    bool arrived = false;
    child_.WaitUntil(
        [&] {
          // A miss leaves searched_ alone, so a text split over two reads ("Do you wi", then "sh
          // to page Gideon? ") is found once the rest arrives.
          const size_t at = received_.find(text, searched_);
          arrived = at != std::string::npos;
          if (arrived) searched_ = at + text.size();
          return arrived || child_.AtEnd(child_.caller());
        },
        timeout_ms);
    return arrived;
  }
  bool ToReason() {
    if (!WaitFor(kQuestion)) return false;
    Send("y\r");
    return WaitFor(kReasonQuestion);
  }
  // A viewer of this door, once its socket is there.
  std::optional<platform::DoorConnection> Viewer(cp::Mode mode) {
    // The socket appears some time after the process starts: up to 200 looks, 10 ms apart, give it
    // about two seconds.
    for (int tries = 0; tries < 200; ++tries) {
      const auto doors = platform::ListDoorSockets(run_dir_);
      if (!doors.empty()) {
        std::vector<cp::Message> first;
        std::string problem;
        // The run directory belongs to this door alone, so the first entry is the one wanted. The
        // connection is tried once; a failure is not retried.
        return platform::ConnectToDoor(doors[0], geteuid(), mode, 1000, first, problem);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  static testing_support::ChildProcess::Options Options(
      const testing_support::Installation& installation, const std::string& run_dir) {
    testing_support::ChildProcess::Options options;
    options.binary = BELLHOP_BINARY;
    options.args = {"bellhop", "REMOTE.CFG"};
    options.env = {
        {"PATH", "/usr/bin:/bin"},    {"PORTICO_COM1", "fd:" + std::to_string(kCallerFd)},
        {"PORTICO_COM2", "none"},     {"PORTICO_CONSOLE", "socket"},
        {"PORTICO_RUN_DIR", run_dir}, {"PORTICO_DRIVES", "C=" + installation.dir().string()}};
    options.dir = installation.dir().string();
    options.caller_fd = kCallerFd;
    return options;
  }

  testing_support::Installation installation_;
  std::string run_dir_;
  std::string received_;
  // Offset in received_ just past the last match.
  size_t searched_ = 0;
  // Last: started once everything above is in place, gone before it.
  testing_support::ChildProcess child_;
};

// Reads a viewer's socket until a diff holds `ch` somewhere.
bool DiffShows(platform::DoorConnection& viewer, char ch, int timeout_ms = 5000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    pollfd p{viewer.fd.get(), POLLIN, 0};
    // Slices of 100 ms let the deadline be checked again while the viewer's socket is silent.
    if (poll(&p, 1, 100) <= 0) continue;
    std::vector<cp::Message> messages;
    if (!platform::ReadMessages(viewer, messages)) return false;
    for (const cp::Message& m : messages) {
      const auto* diff = std::get_if<cp::DiffMessage>(&m);
      if (!diff) continue;
      for (const cp::CellRun& run : diff->diff.runs) {
        for (const cp::Cell& cell : run.cells) {
          // Any position counts, so callers drain older diffs first. The cast keeps a char above
          // 0x7F from being compared as a negative number where char is signed.
          if (cell.ch == static_cast<uint8_t>(ch)) return true;
        }
      }
    }
  }
  return false;
}

// Throws away what one ReadMessages call yields, so that a later wait is not answered by old
// messages. The result is dropped too: a lost connection shows only at the next use.
void Drain(platform::DoorConnection& viewer) {
  std::vector<cp::Message> messages;
  platform::ReadMessages(viewer, messages);
}

// The counters are timed by hand around each key; the benchmark's own time also includes starting
// the door and reaching the chat.
void BM_ViewerKeyToCallerEcho(benchmark::State& state) {
  constexpr int kKeys = 20;
  double viewer_us = 0, caller_us = 0;
  int viewer_n = 0, caller_n = 0;
  for (auto _ : state) {
    Door door;
    auto viewer = door.Viewer(cp::Mode::kAttach);
    if (!viewer || !door.ToReason()) {
      state.SkipWithError("no door");
      return;
    }
    // Baseline: the caller's own keys at the reason question.
    for (int i = 0; i < kKeys; ++i) {
      // Keys run from 'a' to 't'. Each differs from the one before and the search starts past the
      // last match, so an earlier echo cannot be taken for this one.
      const std::string key(1, static_cast<char>('a' + i));
      const auto start = Clock::now();
      door.Send(key);
      if (!door.WaitFor(key)) return state.SkipWithError("no echo");
      caller_us += Micros(Clock::now() - start);
      ++caller_n;
    }
    // Enter ends the reason made of the baseline's letters. The viewer's space must wait for
    // "Paging Sysop", as it is the answer to that page.
    door.Send("\r");
    if (!door.WaitFor("Paging Sysop")) return state.SkipWithError("no page");
    Drain(*viewer);
    platform::SendMessage(viewer->fd.get(), cp::Key{" "});
    if (!door.WaitFor("This is Gideon Marsh. ")) return state.SkipWithError("no chat");
    for (int i = 0; i < kKeys; ++i) {
      // Outside the timed part: the viewer reads nothing else in this loop, and its backlog must
      // not count towards the key's time.
      Drain(*viewer);
      const std::string key(1, static_cast<char>('A' + i));
      const auto start = Clock::now();
      platform::SendMessage(viewer->fd.get(), cp::Key{key});
      if (!door.WaitFor(key)) return state.SkipWithError("no chat echo");
      viewer_us += Micros(Clock::now() - start);
      ++viewer_n;
    }
  }
  state.counters["viewer_key_us"] = viewer_us / viewer_n;
  state.counters["caller_key_us"] = caller_us / caller_n;
  state.counters["ratio"] = (viewer_us / viewer_n) / (caller_us / caller_n);
}
BENCHMARK(BM_ViewerKeyToCallerEcho)->Unit(benchmark::kMillisecond)->Iterations(1);

// Both times run from the same start, and the viewer's socket is read only after the caller's echo
// is in, so the viewer's figure includes the caller's and the ratio is at least 1.
void BM_ScreenChangeToViewer(benchmark::State& state) {
  constexpr int kKeys = 20;
  double viewer_us = 0, caller_us = 0;
  int n = 0;
  for (auto _ : state) {
    Door door;
    auto viewer = door.Viewer(cp::Mode::kReadOnly);
    if (!viewer || !door.ToReason()) return state.SkipWithError("no door");
    for (int i = 0; i < kKeys; ++i) {
      Drain(*viewer);
      const std::string key(1, static_cast<char>('a' + i));
      const auto start = Clock::now();
      door.Send(key);
      if (!door.WaitFor(key)) return state.SkipWithError("no echo");
      caller_us += Micros(Clock::now() - start);
      if (!DiffShows(*viewer, key[0])) return state.SkipWithError("no diff");
      viewer_us += Micros(Clock::now() - start);
      ++n;
    }
  }
  state.counters["to_viewer_us"] = viewer_us / n;
  state.counters["to_caller_us"] = caller_us / n;
  // Both sums cover the same n keys, so their ratio equals the ratio of the means.
  state.counters["ratio"] = viewer_us / caller_us;
}
BENCHMARK(BM_ScreenChangeToViewer)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_IdleWithThreeViewers(benchmark::State& state) {
  constexpr auto kWait = std::chrono::seconds(3);
  double with = 0, without = 0;
  for (auto _ : state) {
    for (int viewers : {0, 3}) {
      Door door;
      std::vector<platform::DoorConnection> attached;
      for (int i = 0; i < viewers; ++i) {
        // One viewer attaches and the other two only watch.
        auto viewer = door.Viewer(i == 0 ? cp::Mode::kAttach : cp::Mode::kReadOnly);
        if (!viewer) return state.SkipWithError("no viewer");
        attached.push_back(std::move(*viewer));
      }
      if (!door.WaitFor(kQuestion)) return state.SkipWithError("no question");
      // Lets the work of starting up and greeting the viewers die down before the CPU reading, so
      // that the figure covers waiting alone.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      for (auto& v : attached)
        Drain(v);
      const int64_t cpu_before = CpuNanos(door.pid());
      const auto before = Clock::now();
      // The viewers read whatever comes, as a real one does.
      while (Clock::now() - before < kWait) {
        std::vector<pollfd> fds;
        for (auto& v : attached)
          fds.push_back(pollfd{v.fd.get(), POLLIN, 0});
        // With no viewers the list is empty and poll is a plain 100 ms sleep, so both cases run
        // the same loop.
        poll(fds.data(), fds.size(), 100);
        for (auto& v : attached)
          Drain(v);
      }
      // Measured rather than taken as kWait, since the last poll can run past the three seconds.
      const double seconds = std::chrono::duration<double>(Clock::now() - before).count();
      // Nanoseconds to milliseconds, then per second: 6,000,000 ns over 3 s gives 2 ms/s.
      const double ms_per_s =
          static_cast<double>(CpuNanos(door.pid()) - cpu_before) / 1e6 / seconds;
      (viewers ? with : without) = ms_per_s;
    }
  }
  state.counters["cpu_ms_per_s_3_viewers"] = with;
  state.counters["cpu_ms_per_s_no_viewer"] = without;
}
BENCHMARK(BM_IdleWithThreeViewers)->Unit(benchmark::kMillisecond)->Iterations(1);

// Stand-ins for doors: listening sockets named as doors name theirs, each
// answering a viewer's hello with the door's hello and a state, served by
// one thread in poll.
class StandIns {
 public:
  StandIns(const std::string& dir, int count) {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    for (int i = 0; i < count; ++i) {
      const std::string path = dir + "/" + platform::DoorSocketName(i + 1, getpid());
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // Copies at most one byte less than the field holds; the zeroed address supplies the
      // terminator, which copy does not write.
      path.copy(address.sun_path, sizeof address.sun_path - 1);
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      listen(fd, 8);
      listeners_.push_back(fd);
    }
    // Started last: Serve reads listeners_ without a lock, so the list must be complete and stay
    // unchanged while the thread runs.
    thread_ = std::thread([this] { Serve(); });
  }
  // The thread is joined before the sockets close, so it never polls a closed descriptor. It sees
  // stop_ within about 50 ms, the poll timeout.
  ~StandIns() {
    stop_ = true;
    thread_.join();
    for (int fd : listeners_)
      close(fd);
  }

 private:
  // Both messages are encoded once into one buffer, which is sent as soon as a connection is
  // accepted; nothing is read from the viewer.
  void Serve() {
    std::string reply;
    cp::Encode(cp::DoorHello{cp::kVersion, static_cast<uint32_t>(getpid()), 1, "Bellhop"}, reply);
    cp::DoorStatus status;
    status.activity = cp::Activity::kWaiting;
    status.caller = "Marisol Duvane";
    status.program = "Bellhop";
    cp::Encode(status, reply);
    while (!stop_) {
      std::vector<pollfd> fds;
      for (int fd : listeners_)
        fds.push_back(pollfd{fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (const pollfd& p : fds) {
        if (!p.revents) continue;
        // Takes one connection per ready listener; others stay queued and make the next poll
        // return. The listeners are non-blocking, so an accept that finds nobody fails instead of
        // holding up the rest.
        const int peer = accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        // MSG_NOSIGNAL turns a viewer that has already gone into an error return, not a SIGPIPE
        // that would end the benchmark.
        send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(peer);
      }
    }
  }
  std::vector<int> listeners_;
  std::thread thread_;
  // Atomic because the destructor sets it while the serving thread reads it.
  std::atomic<bool> stop_{false};
};

double ListMillis(const std::string& run_dir, size_t& lines) {
  testing_support::ChildProcess::Options options;
  options.binary = PORTICO_CONSOLE_BINARY;
  options.args = {"portico-console", "list"};
  options.env = {{"PORTICO_RUN_DIR", run_dir}};
  options.out = testing_support::ChildProcess::Output::kPipe;
  options.err = testing_support::ChildProcess::Output::kInherit;
  std::string text;
  // Started before the child exists and read after it is reaped and destroyed, so the figure
  // covers the whole command, from launch to exit.
  const auto start = Clock::now();
  {
    testing_support::ChildProcess list(options);
    list.Watch(list.output(), [&](std::string_view bytes) { text.append(bytes); });
    list.WaitUntil([&] { return list.AtEnd(list.output()); }, 60000);
    list.Reap();
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  return ms;
}

void BM_List250Doors(benchmark::State& state) {
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/console-bench-list-XXXXXX";
  const std::string root = mkdtemp(pattern);
  double with = 0, without = 0;
  size_t lines = 0;
  {
    StandIns none(root + "/empty", 0);
    StandIns doors(root + "/run", 250);
    for (auto _ : state) {
      without += ListMillis(root + "/empty", lines);
      // Runs second so that `lines`, overwritten by each call, ends with the count for the full
      // directory.
      with += ListMillis(root + "/run", lines);
    }
  }
  fs::remove_all(root);
  // 250 doors and one further line of output.
  if (lines != 251) state.SkipWithError("not every door was listed");
  const double iterations = static_cast<double>(state.iterations());
  state.counters["list_250_ms"] = with / iterations;
  state.counters["list_none_ms"] = without / iterations;
  // Sums of 60 ms with and 10 ms without over 5 iterations leave 10 ms a run; over 250 doors that
  // is 0.04 ms, or 40 us each.
  state.counters["per_door_us"] = (with - without) / iterations / 250 * 1e3;
}
BENCHMARK(BM_List250Doors)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
