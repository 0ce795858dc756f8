// portico-console watch: waits for a page on any door of the run directory
// (blocking in poll: the directory is watched with inotify, each door on a
// monitor connection), rings this terminal on every ring and says who pages
// and why. SPACE answers (attaches and sends SPACE), Enter attaches, q quits.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/commands.h"
#include "console/doors.h"
#include "console/session.h"
#include "platform/host/run_dir.h"
#include "platform/host/terminal_restore.h"
#include "platform/unique_fd.h"

namespace console {
namespace {

namespace cp = platform::console_protocol;

struct Monitored {
  platform::DoorConnection connection;
  std::optional<cp::DoorStatus> status;
};

class Watch {
 public:
  Watch(RunDirView dir, int tty) : dir_(std::move(dir)), tty_(tty) {}

  int Run();

 private:
  void Say(const std::string& line) {
    const std::string text = line + "\r\n";
    (void)!write(tty_, text.data(), text.size());
  }
  void Rescan();
  void Take(const std::string& path, Monitored& door, const std::vector<cp::Message>& messages);
  void CloseAll() { doors_.clear(); }
  void RawKeys(bool on);
  // The door SPACE and Enter act on: the ringing one, else the only one.
  const Monitored* Target() const;
  void Attach(const Monitored& door, const std::string& first_keys);

  RunDirView dir_;
  int tty_;
  platform::UniqueFd inotify_;
  std::map<std::string, Monitored> doors_;
  std::string last_ringing_;
  std::unique_ptr<platform::TerminalRestore> restore_;
};

void Watch::RawKeys(bool on) {
  if (!on) {
    restore_.reset();
    return;
  }
  restore_ = std::make_unique<platform::TerminalRestore>(tty_);
  termios modes = restore_->saved();
  modes.c_lflag &= ~(ICANON | ECHO);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(tty_, TCSANOW, &modes);
}

void Watch::Rescan() {
  std::map<std::string, bool> present;
  for (const platform::DoorSocket& socket : platform::ListDoorSockets(dir_.path)) {
    present[socket.path] = true;
    if (doors_.count(socket.path)) continue;
    std::string problem;
    auto connection = platform::OpenDoorConnection(socket, dir_.owner, cp::Mode::kMonitor, problem);
    if (!connection) continue;
    doors_.emplace(socket.path, Monitored{std::move(*connection), std::nullopt});
  }
  std::erase_if(doors_, [&](const auto& entry) { return !present.count(entry.first); });
}

void Watch::Take(const std::string& path, Monitored& door,
                 const std::vector<cp::Message>& messages) {
  const std::string name = platform::DoorName(door.connection.socket);
  for (const cp::Message& m : messages) {
    if (const auto* status = std::get_if<cp::DoorStatus>(&m)) {
      const bool was_ringing = door.status && door.status->activity == cp::Activity::kRinging;
      const bool ringing = status->activity == cp::Activity::kRinging;
      door.status = *status;
      if (ringing && !was_ringing) {
        last_ringing_ = path;
        Say("\a" + name + ": " + Printable(status->caller) +
            " pages the sysop: " + Printable(status->reason));
        Say("  SPACE answers, Enter attaches, q quits");
      } else if (!ringing && was_ringing) {
        Say(name + ": the page is over (" + cp::ActivityName(status->activity) + ")");
      }
    } else if (std::holds_alternative<cp::Beep>(m)) {
      if (door.status && door.status->activity == cp::Activity::kRinging) {
        (void)!write(tty_, "\a", 1);
      }
    }
  }
}

const Monitored* Watch::Target() const {
  auto ringing = doors_.find(last_ringing_);
  if (ringing != doors_.end() && ringing->second.status &&
      ringing->second.status->activity == cp::Activity::kRinging) {
    return &ringing->second;
  }
  for (const auto& [path, door] : doors_) {
    if (door.status && door.status->activity == cp::Activity::kRinging) return &door;
  }
  return doors_.size() == 1 ? &doors_.begin()->second : nullptr;
}

void Watch::Attach(const Monitored& door, const std::string& first_keys) {
  const platform::DoorSocket socket = door.connection.socket;
  CloseAll();
  RawKeys(false);
  SessionOptions options;
  options.first_keys = first_keys;
  std::string message;
  RunSession(dir_, socket, options, message);
  RawKeys(true);
  Say("portico-console: " + message + "; watching again (q quits)");
  Rescan();
}

int Watch::Run() {
  inotify_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify_.valid() ||
      inotify_add_watch(inotify_.get(), dir_.path.c_str(),
                        IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) < 0) {
    std::fprintf(stderr, "portico-console: cannot watch %s\n", dir_.path.c_str());
    return 1;
  }
  RawKeys(true);
  Rescan();
  Say("Watching for pages in " + dir_.path + " (q quits)");
  std::vector<pollfd> fds;
  std::vector<std::string> paths;
  while (true) {
    fds.clear();
    paths.clear();
    fds.push_back(pollfd{tty_, POLLIN, 0});
    fds.push_back(pollfd{inotify_.get(), POLLIN, 0});
    for (const auto& [path, door] : doors_) {
      fds.push_back(pollfd{door.connection.fd.get(), POLLIN, 0});
      paths.push_back(path);
    }
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[1].revents) {
      char events[4096];
      while (read(inotify_.get(), events, sizeof events) > 0) {
      }
      Rescan();
      continue;  // the descriptors may have changed
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      auto it = doors_.find(paths[i - 2]);
      if (it == doors_.end()) continue;
      std::vector<cp::Message> messages;
      const bool open = platform::ReadMessages(it->second.connection, messages);
      if (!it->second.connection.hello_taken && !messages.empty()) {
        std::string problem;
        if (!platform::TakeHello(it->second.connection, messages, problem)) {
          doors_.erase(it);
          continue;
        }
      }
      Take(it->first, it->second, messages);
      if (!open) doors_.erase(it);
    }
    if (fds[0].revents & (POLLHUP | POLLERR)) return 0;
    if (fds[0].revents & POLLIN) {
      char key = 0;
      if (read(tty_, &key, 1) != 1) return 0;
      if (key == 'q' || key == 'Q') return 0;
      if (key == ' ' || key == '\r' || key == '\n') {
        const Monitored* door = Target();
        if (!door) {
          Say(doors_.empty() ? "No door is running."
                             : "No page is ringing; name a node with attach.");
          continue;
        }
        const bool ringing = door->status && door->status->activity == cp::Activity::kRinging;
        if (key == ' ' && !ringing) {
          Say("No page is ringing (Enter attaches).");
          continue;
        }
        Attach(*door, key == ' ' ? " " : "");
      }
    }
  }
}

}  // namespace

int WatchMain(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "portico-console watch: takes no arguments\n");
    return 2;
  }
  std::string problem;
  auto settings = platform::RunDirFromEnvironment(problem);
  auto dir = settings ? FindRunDir(problem) : std::nullopt;
  // Waiting for the first door: the directory is made as a door makes it.
  if (dir && !dir->exists) {
    if (!platform::PrepareRunDir(*settings, problem)) dir.reset();
    if (dir) dir = FindRunDir(problem);
  }
  if (!dir) {
    std::fprintf(stderr, "portico-console: %s\n", problem.c_str());
    return 1;
  }
  platform::UniqueFd tty(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.valid() || !isatty(tty.get())) {
    std::fprintf(stderr, "portico-console watch: needs a terminal\n");
    return 1;
  }
  return Watch(*dir, tty.get()).Run();
}

}  // namespace console
