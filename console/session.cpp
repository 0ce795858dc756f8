#include "console/session.h"

#include <poll.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/console_protocol/messages.h"
#include "platform/host/clock.h"
#include "platform/host/console.h"
#include "platform/machine.h"

namespace console {
namespace {

namespace cp = platform::console_protocol;

void Show(const cp::ScreenImage& image, platform::Screen& screen) {
  for (int row = 0; row < cp::kRows; ++row) {
    for (int col = 0; col < cp::kCols; ++col) {
      const cp::Cell& cell = image.cells[row][col];
      screen.Put(row, col, platform::Cell{cell.ch, cell.attr});
    }
  }
  screen.SetCursor(image.cursor_row, image.cursor_col);
}

}  // namespace

SessionEnd RunSession(const RunDirView& dir, const platform::DoorSocket& door,
                      const SessionOptions& options, std::string& message) {
  std::vector<cp::Message> messages;
  auto connection = platform::ConnectToDoor(
      door, dir.owner, options.read_only ? cp::Mode::kReadOnly : cp::Mode::kAttach,
      kAnswerTimeoutMs, messages, message);
  if (!connection) return SessionEnd::kFailed;
  const std::string name = platform::DoorName(door);

  // The viewer's own machine, only for its screen and keyboard.
  platform::Machine machine(std::make_unique<platform::RealClock>());
  platform::TtyConsoleOptions tty;
  tty.path = options.terminal;
  std::unique_ptr<platform::ConsoleFrontEnd> console;
  try {
    console = platform::OpenTtyConsole(machine, tty);
  } catch (const platform::TtyError& error) {
    message = std::string("cannot draw here: ") + error.what();
    return SessionEnd::kFailed;
  }
  if (!options.first_keys.empty() && !options.read_only) {
    for (const char key : options.first_keys) {
      if (!platform::SendMessage(connection->fd.get(), cp::Key{std::string(1, key)})) break;
    }
  }

  cp::ScreenImage image;
  SessionEnd end = SessionEnd::kDoorEnded;
  bool running = true;
  bool door_ended = false;
  std::vector<pollfd> fds;
  while (running) {
    for (const cp::Message& m : messages) {
      if (const auto* screen = std::get_if<cp::ScreenMessage>(&m)) {
        image = screen->image;
        Show(image, machine.bios().screen());
      } else if (const auto* diff = std::get_if<cp::DiffMessage>(&m)) {
        cp::ApplyDiff(image, diff->diff);
        Show(image, machine.bios().screen());
      } else if (std::holds_alternative<cp::Beep>(m)) {
        console->Beep();
      } else if (const auto* state = std::get_if<cp::DoorStatus>(&m)) {
        door_ended |= state->activity == cp::Activity::kEnded;
      }
    }
    messages.clear();
    console->Flush();

    // Keys the front end decoded: to the door, or the detach.
    platform::Keyboard& keyboard = machine.bios().keyboard();
    while (!keyboard.Empty()) {
      const std::string key = keyboard.Pop();
      if (key.size() == 1 && key[0] == kDetachKey) {
        end = SessionEnd::kDetached;
        running = false;
        break;
      }
      if (options.read_only) continue;
      if (!platform::SendMessage(connection->fd.get(), cp::Key{key})) break;
    }
    if (!running) break;
    if (console->IsHeadless()) {  // the terminal went away
      end = SessionEnd::kDetached;
      break;
    }

    fds.clear();
    fds.push_back(pollfd{connection->fd.get(), POLLIN, 0});
    console->CollectWaits(fds);
    const int64_t now = machine.Now();
    const int64_t deadline = console->NextDeadline(now);
    int timeout = -1;
    if (deadline != platform::kNever) {
      timeout = static_cast<int>(std::clamp<int64_t>((deadline - now + 999) / 1000, 0, 60000));
    }
    if (poll(fds.data(), fds.size(), timeout) < 0) continue;
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents) console->OnReady(fds[i]);
    }
    console->RunEvents(machine.Now());
    if (fds[0].revents && !platform::ReadMessages(*connection, messages)) running = false;
  }
  if (end == SessionEnd::kDoorEnded) {
    // What came last is drawn before the terminal is given back.
    for (const cp::Message& m : messages) {
      if (const auto* screen = std::get_if<cp::ScreenMessage>(&m)) image = screen->image;
      if (const auto* diff = std::get_if<cp::DiffMessage>(&m)) cp::ApplyDiff(image, diff->diff);
      if (const auto* state = std::get_if<cp::DoorStatus>(&m)) {
        door_ended |= state->activity == cp::Activity::kEnded;
      }
    }
    Show(image, machine.bios().screen());
    console->Flush();
  }
  console.reset();
  if (end == SessionEnd::kDetached) {
    message = "detached from " + name;
  } else {
    message = name + (door_ended ? " has ended" : " closed the connection");
  }
  return end;
}

}  // namespace console
