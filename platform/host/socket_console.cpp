/*
 * Shares the machine's screen and keyboard with viewers connected to a Unix socket. CollectWaits
 * hands out the descriptors to poll and OnReady brings them back, to accept a connection, read a
 * viewer's messages or write its queue. A viewer gets nothing beyond the greeting or a refusal
 * until its hello sets a mode, and that mode decides whether it receives screens and beeps and
 * whether its keys count. Flush compares the current screen with the picture held for each viewer,
 * queues the difference and writes it. A connection that fails is only marked gone; RemoveGone
 * erases it later, outside the loops over the viewers.
 */
#include "platform/host/socket_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/console_protocol/messages.h"
#include "platform/console_protocol/screen_image.h"
#include "platform/host/console_sockets.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

namespace cp = console_protocol;

// How long the last screen may take to reach the viewers at the end.
constexpr int kGoodbyeMillis = 200;

cp::Activity ToWire(ConsoleActivity activity) {
  switch (activity) {
    case ConsoleActivity::kRunning:
      return cp::Activity::kRunning;
    case ConsoleActivity::kWaiting:
      return cp::Activity::kWaiting;
    case ConsoleActivity::kRinging:
      return cp::Activity::kRinging;
    case ConsoleActivity::kChat:
      return cp::Activity::kChat;
    case ConsoleActivity::kEnded:
      return cp::Activity::kEnded;
  }
  // Reached only by a value outside the enumerators. With no default label in the switch, a
  // compiler can warn when a new activity is not handled.
  return cp::Activity::kRunning;
}

void ImageOf(const Screen& screen, cp::ScreenImage& image) {
  for (int row = 0; row < cp::kRows; ++row) {
    for (int col = 0; col < cp::kCols; ++col) {
      const Cell& cell = screen.cells[row][col];
      image.cells[row][col] = cp::Cell{cell.ch, cell.attr};
    }
  }
  // The image's cursor stays inside the grid whatever the machine's holds: -1 becomes 0, and a row
  // of kRows or more becomes kRows - 1.
  image.cursor_row = std::clamp(screen.cursor_row, 0, cp::kRows - 1);
  image.cursor_col = std::clamp(screen.cursor_col, 0, cp::kCols - 1);
}

// One connection: its input decoders, its output queue and the picture its next difference is
// computed from. It owns the socket until it is erased from the console's list, even once it is
// gone.
class Viewer {
 public:
  Viewer(UniqueFd fd, PeerCredentials peer, int64_t escape_timeout)
      : keys(escape_timeout), fd_(std::move(fd)), peer_(peer) {}

  int fd() const { return fd_.get(); }
  const PeerCredentials& peer() const { return peer_; }
  std::optional<cp::Mode> mode;  // set by the viewer's hello
  cp::MessageDecoder decoder;
  KeyDecoder keys;           // the viewer's own, as its bytes are a stream of their own
  cp::ScreenImage image;     // what the viewer has once it read its queue
  bool needs_screen = true;  // the next update is a whole screen
  bool needs_state = false;  // a state was dropped with the queue
  bool closing = false;      // closed once its queue is out
  // Set on a failed read, write or decode. The flag stands in for erasing at once, because the
  // code that finds the failure is often inside a loop over the viewers.
  bool gone = false;

  // False until the hello arrives. A query viewer is sent states but no beeps, and does not count
  // as somebody watching.
  bool Hears() const { return mode && *mode != cp::Mode::kQuery; }
  bool WantsScreen() const {
    return mode && (*mode == cp::Mode::kAttach || *mode == cp::Mode::kReadOnly);
  }
  size_t pending() const { return pending_; }

  // Queues a message. Past `limit` the queue is dropped (all but a message
  // the socket has taken part of) and the viewer is marked for a whole
  // screen and the state.
  void Queue(const cp::Message& message, size_t limit) {
    if (gone) return;
    std::string bytes;
    cp::Encode(message, bytes);
    // With a limit of 16384 and 16000 bytes waiting, a message of 500 would make 16500, so the
    // waiting messages are dropped first.
    if (pending_ + bytes.size() > limit) {
      DropQueue();
      // A difference is useless once those before it are dropped, as it builds on a picture the
      // viewer never got. The flags set by DropQueue bring the screen and state back later; other
      // messages, such as a beep or a refusal, have no such second chance and are queued after the
      // drop.
      if (std::holds_alternative<cp::DiffMessage>(message) ||
          std::holds_alternative<cp::ScreenMessage>(message) ||
          std::holds_alternative<cp::DoorStatus>(message)) {
        return;  // sent again whole when the viewer reads
      }
    }
    pending_ += bytes.size();
    queue_.push_back(std::move(bytes));
  }

  // Writes what the socket takes; false when the viewer is gone.
  bool Write() {
    // A stream socket may take part of a message, so front_sent_ remembers where the next send
    // goes on. MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE for the
    // whole process.
    while (!queue_.empty()) {
      const std::string& front = queue_.front();
      const ssize_t n =
          send(fd_.get(), front.data() + front_sent_, front.size() - front_sent_, MSG_NOSIGNAL);
      if (n > 0) {
        front_sent_ += static_cast<size_t>(n);
        pending_ -= static_cast<size_t>(n);
        if (front_sent_ == front.size()) {
          queue_.pop_front();
          front_sent_ = 0;
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // A full socket is no failure: the rest stays queued, and CollectWaits asks for POLLOUT
      // while anything is pending.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      gone = true;
      return false;
    }
    return true;
  }

 private:
  void DropQueue() {
    // Drops from the back and spares a front message already partly sent, since cutting it would
    // leave the viewer's decoder in the middle of a message. With 40 of the front's 100 bytes sent
    // and two messages behind it, those two go and 60 bytes stay pending.
    while (queue_.size() > (front_sent_ > 0 ? 1u : 0u)) {
      pending_ -= queue_.back().size();
      queue_.pop_back();
    }
    needs_screen = true;
    needs_state = true;
  }

  UniqueFd fd_;
  PeerCredentials peer_;
  std::deque<std::string> queue_;
  size_t front_sent_ = 0;
  // The sizes of all queued messages less front_sent_; each change to the queue must keep this sum
  // right, as it drives both the limit and the polling.
  size_t pending_ = 0;
};

// Owns the listening socket, its name in the run directory and the viewers. The machine is only
// referred to and must outlive this object, whose destructor still reads its screen.
class SocketConsole final : public ConsoleFrontEnd {
 public:
  // Expects a listener already bound, listening and known as `path`, as OpenSocketConsole leaves
  // it.
  SocketConsole(Machine& machine, const SocketConsoleOptions& options, UniqueFd listener,
                std::string path, int node)
      : machine_(machine),
        options_(options),
        listener_(std::move(listener)),
        path_(std::move(path)),
        node_(node) {
    state_.program = options.program;
    state_.node = node;
    since_ = std::time(nullptr);
  }
  ~SocketConsole() override;

  bool IsHeadless() const override { return true; }
  bool SomebodyHears() const override {
    return std::any_of(viewers_.begin(), viewers_.end(),
                       [](const auto& v) { return !v->gone && v->Hears(); });
  }
  void Beep() override;
  void SetState(const ConsoleState& state) override;
  bool RunEvents(int64_t now) override;
  int64_t NextDeadline(int64_t now) const override;
  void CollectWaits(std::vector<pollfd>& fds) override;
  void OnReady(const pollfd& fd) override;
  void Flush() override;

 private:
  void Accept();
  void Refuse(UniqueFd fd, const PeerCredentials& peer, const std::string& why);
  bool Allowed(const PeerCredentials& peer) const;
  void Read(Viewer& viewer);
  void Handle(Viewer& viewer, const cp::Message& message);
  void UpdateScreens();
  void QueueState(Viewer& viewer);
  void BroadcastState();
  cp::DoorStatus Status() const;
  void Rename(int node);
  void RemoveGone();
  void PushKeys(std::vector<std::string>& keys);

  Machine& machine_;
  SocketConsoleOptions options_;
  UniqueFd listener_;
  std::string path_;
  int node_;
  std::vector<std::unique_ptr<Viewer>> viewers_;
  ConsoleState state_;
  int64_t since_ = 0;
  // The machine's screen as last copied, shared by all viewers as the target of their differences.
  cp::ScreenImage current_;
  uint64_t image_generation_ = 0;
  bool image_valid_ = false;
  // Keys can arrive in OnReady, between two calls of RunEvents; this keeps the news until the next
  // RunEvents reports it.
  bool keys_pushed_ = false;
};

SocketConsole::~SocketConsole() {
  // The last frame and the end, as far as the viewers take them at once.
  state_.activity = ConsoleActivity::kEnded;
  BroadcastState();
  UpdateScreens();
  // At most 20 rounds of 10 ms, fewer once nothing is pending. The poll without descriptors is
  // just a sleep, so a stalled viewer delays the end by about 200 ms and no more.
  for (int waited = 0; waited < kGoodbyeMillis; waited += 10) {
    bool pending = false;
    for (auto& viewer : viewers_) {
      if (!viewer->gone && viewer->Write() && viewer->pending() > 0) pending = true;
    }
    if (!pending) break;
    pollfd none{};
    poll(&none, 0, 10);
  }
  // path_ follows each successful Rename, so this removes the current name, not the one the socket
  // began with.
  unlink(path_.c_str());
}

bool SocketConsole::Allowed(const PeerCredentials& peer) const {
  // Root and the door's effective user pass without a look at the group; with no group configured,
  // everybody else is refused.
  if (peer.uid == 0 || peer.uid == geteuid()) return true;
  return options_.dir.group && UserInGroup(peer.uid, peer.gid, *options_.dir.group);
}

// Takes over the descriptor, so the connection ends with this call. No Viewer is made, and a
// refused peer takes no place among max_viewers.
void SocketConsole::Refuse(UniqueFd fd, const PeerCredentials& peer, const std::string& why) {
  std::fprintf(stderr, "console: refused a viewer (pid %d, user %u): %s\n",
               static_cast<int>(peer.pid), static_cast<unsigned>(peer.uid), why.c_str());
  std::string bytes;
  cp::Encode(cp::Refused{why}, bytes);
  // Best effort: the socket is fresh, so this small message fits.
  (void)!send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void SocketConsole::Accept() {
  // A few at a time, so a flood of connections cannot hold the door.
  for (int i = 0; i < 8; ++i) {
    // Non-blocking is essential: Read and Write loop until the socket reports EAGAIN and would
    // otherwise stall the door. Close-on-exec keeps the connection out of programs the door
    // starts.
    UniqueFd fd(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.valid()) return;
    const auto peer = PeerOf(fd.get());
    if (!peer) continue;
    if (!Allowed(*peer)) {
      std::string who = "only user " + std::to_string(geteuid()) + ", root";
      if (options_.dir.group) who += " and members of group " + options_.dir.group_name;
      Refuse(std::move(fd), *peer, who + " may watch this console");
      continue;
    }
    if (viewers_.size() >= options_.max_viewers) {
      Refuse(std::move(fd), *peer, "too many viewers");
      continue;
    }
    auto viewer = std::make_unique<Viewer>(std::move(fd), *peer, options_.escape_timeout);
    // Queued before the viewer joins the list, so the greeting comes ahead of any state or screen.
    viewer->Queue(cp::DoorHello{cp::kVersion, static_cast<uint32_t>(getpid()),
                                static_cast<uint16_t>(node_), state_.program},
                  options_.max_pending);
    viewer->Write();
    // May move the list's storage, so Accept must not be called from a loop over viewers_; OnReady
    // returns right after it.
    viewers_.push_back(std::move(viewer));
  }
}

void SocketConsole::Read(Viewer& viewer) {
  char buffer[4096];
  // Bounded per pass: a viewer that floods the socket cannot hold the door.
  for (int i = 0; i < 16 && !viewer.gone; ++i) {
    const ssize_t n = recv(viewer.fd(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Zero means the peer closed its end; any other error ends the viewer as well.
    if (n <= 0) {
      viewer.gone = true;
      return;
    }
    viewer.decoder.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    // One read may complete several messages or none. Those completed before garbage are still
    // handled, and only then does Failed end the connection.
    while (auto message = viewer.decoder.Next())
      Handle(viewer, *message);
    if (viewer.decoder.Failed()) viewer.gone = true;
  }
}

void SocketConsole::PushKeys(std::vector<std::string>& keys) {
  for (std::string& key : keys) {
    machine_.bios().keyboard().Push(std::move(key));
    keys_pushed_ = true;
  }
  keys.clear();
}

void SocketConsole::Handle(Viewer& viewer, const cp::Message& message) {
  if (viewer.closing) return;
  if (const auto* hello = std::get_if<cp::ViewerHello>(&message)) {
    // The first hello settles the mode; a later one cannot turn a read-only viewer into an
    // attached one.
    if (viewer.mode) return;
    if (hello->version != cp::kVersion) {
      viewer.Queue(cp::Refused{"this door speaks version " + std::to_string(cp::kVersion) +
                               " of the console protocol"},
                   options_.max_pending);
      // The refusal still has to go out, so the viewer is not gone yet: Flush marks it so once its
      // queue is empty. Its mode stays unset, which keeps states and screens from it.
      viewer.closing = true;
      return;
    }
    viewer.mode = hello->mode;
    BroadcastState();  // the viewer count changed; this viewer's first state too
    return;
  }
  // An unset mode compares unequal too, so input sent before the hello is dropped like that of
  // read-only and query viewers.
  if (viewer.mode != cp::Mode::kAttach) return;
  std::vector<std::string> keys;
  if (const auto* input = std::get_if<cp::Input>(&message)) {
    // Raw bytes may stop inside an escape sequence; the time given here lets RunEvents expire what
    // is left unfinished. A Key message carries its text ready made and skips the decoder.
    viewer.keys.Feed(input->bytes, machine_.Now(), keys);
  } else if (const auto* key = std::get_if<cp::Key>(&message)) {
    keys.push_back(key->text);
  }
  PushKeys(keys);
}

cp::DoorStatus SocketConsole::Status() const {
  cp::DoorStatus status;
  status.activity = ToWire(state_.activity);
  status.node = static_cast<uint16_t>(node_);
  status.minutes_left = state_.minutes_left;
  status.since = since_;
  status.viewers = static_cast<uint16_t>(std::count_if(
      viewers_.begin(), viewers_.end(), [](const auto& v) { return !v->gone && v->Hears(); }));
  status.program = state_.program;
  status.caller = state_.caller;
  status.bbs_kind = state_.bbs_kind;
  // The reason goes out only while ringing, though state_ may hold one at other times.
  if (state_.activity == ConsoleActivity::kRinging) status.reason = state_.reason;
  return status;
}

void SocketConsole::QueueState(Viewer& viewer) {
  // Cleared before queueing, because Queue may overflow and set it again; the other order would
  // lose that request.
  viewer.needs_state = false;
  viewer.Queue(Status(), options_.max_pending);
}

void SocketConsole::BroadcastState() {
  for (auto& viewer : viewers_) {
    if (viewer->mode && !viewer->closing) QueueState(*viewer);
  }
}

void SocketConsole::SetState(const ConsoleState& state) {
  ConsoleState next = state;
  // The configured node wins over the program's, and a node of 0 or less keeps the current one.
  // With 3 configured, a program that says 5 still shows as 3.
  if (options_.node) next.node = *options_.node;
  if (next.node <= 0) next.node = node_;
  if (next.program.empty()) next.program = state_.program;
  // Compared after the gaps are filled, so a state that merely leaves out the node or program does
  // not count as a change.
  if (next == state_) return;
  // Marks the start of the activity; a change of caller or minutes left does not restart it.
  if (next.activity != state_.activity) since_ = std::time(nullptr);
  if (next.node != node_) Rename(next.node);
  // A ring's state goes out with the screen that shows it.
  UpdateScreens();
  state_ = std::move(next);
  BroadcastState();
}

void SocketConsole::Rename(int node) {
  const std::string dir = options_.dir.path;
  const std::string path = dir + "/" + DoorSocketName(node, getpid());
  // Renaming a bound socket disturbs neither the listener nor open connections. On failure both
  // path_ and node_ stay as they were, so the status and the final unlink still match the name on
  // disk.
  if (rename(path_.c_str(), path.c_str()) == 0) {
    path_ = path;
    node_ = node;
  }
}

void SocketConsole::Beep() {
  UpdateScreens();  // the beep comes after what the screen showed before it
  for (auto& viewer : viewers_) {
    if (viewer->Hears() && !viewer->closing) viewer->Queue(cp::Beep{}, options_.max_pending);
  }
}

void SocketConsole::UpdateScreens() {
  const Screen& screen = machine_.bios().screen();
  // The cursor is compared apart from the generation, so a move of the cursor alone also refreshes
  // the copy.
  if (!image_valid_ || screen.generation != image_generation_ ||
      screen.cursor_row != current_.cursor_row || screen.cursor_col != current_.cursor_col) {
    ImageOf(screen, current_);
    image_generation_ = screen.generation;
    image_valid_ = true;
  }
  for (auto& viewer : viewers_) {
    if (viewer->gone || viewer->closing) continue;
    // Comes before the screen check so that viewers without a screen get their state too. It
    // counts as pending, so a whole screen also due waits for a later call, after the state has
    // been written.
    if (viewer->needs_state && viewer->mode) QueueState(*viewer);
    if (!viewer->WantsScreen()) continue;
    if (viewer->needs_screen) {
      // Only once the socket has room, so a stalled viewer costs one screen.
      if (viewer->pending() > 0) continue;
      // Cleared first for the same reason as needs_state: an overflow in Queue must be able to set
      // it again.
      viewer->needs_screen = false;
      viewer->image = current_;
      viewer->Queue(cp::ScreenMessage{current_}, options_.max_pending);
      continue;
    }
    // Measured from this viewer's own picture, so changes made since its last update go out as one
    // difference.
    cp::ScreenDiff diff = cp::DiffScreens(viewer->image, current_);
    if (diff.Empty(viewer->image)) continue;
    viewer->image = current_;
    viewer->Queue(cp::DiffMessage{std::move(diff)}, options_.max_pending);
  }
}

bool SocketConsole::RunEvents(int64_t now) {
  std::vector<std::string> keys;
  for (auto& viewer : viewers_) {
    if (viewer->keys.Pending()) viewer->keys.Expire(now, keys);
  }
  PushKeys(keys);
  // Also true for keys that OnReady pushed since the last call; reading the flag clears it.
  return std::exchange(keys_pushed_, false);
}

int64_t SocketConsole::NextDeadline(int64_t) const {
  int64_t next = kNever;
  for (const auto& viewer : viewers_)
    next = std::min(next, viewer->keys.Deadline());
  return next;
}

void SocketConsole::CollectWaits(std::vector<pollfd>& fds) {
  // Done before the list is built, so no dead connection is polled, and the states it may queue
  // are seen by the POLLOUT test below.
  RemoveGone();
  fds.push_back(pollfd{listener_.get(), POLLIN, 0});
  for (const auto& viewer : viewers_) {
    // POLLOUT is asked for only with output waiting; a socket with room is always writable and
    // would keep the wait from ever sleeping.
    const short events = static_cast<short>(POLLIN | (viewer->pending() > 0 ? POLLOUT : 0));
    fds.push_back(pollfd{viewer->fd(), events, 0});
  }
}

void SocketConsole::OnReady(const pollfd& fd) {
  if (fd.fd == listener_.get()) {
    if (fd.revents & POLLIN) Accept();
    return;
  }
  for (auto& viewer : viewers_) {
    // A gone viewer keeps its descriptor open until it is erased, so a connection accepted in the
    // same round cannot get the same number.
    if (viewer->fd() != fd.fd || viewer->gone) continue;
    // A hang-up is read like input: bytes sent before it are still handled, and the end of file
    // then marks the viewer gone.
    if (fd.revents & (POLLIN | POLLHUP | POLLERR)) Read(*viewer);
    if (!viewer->gone && (fd.revents & POLLOUT)) {
      viewer->Write();
      // Room again: a viewer that lost its queue gets the whole screen now.
      if (viewer->needs_screen || viewer->needs_state) UpdateScreens();
    }
    return;
  }
}

void SocketConsole::Flush() {
  UpdateScreens();
  for (auto& viewer : viewers_) {
    if (!viewer->gone) viewer->Write();
    if (viewer->closing && viewer->pending() == 0) viewer->gone = true;
  }
  RemoveGone();
}

void SocketConsole::RemoveGone() {
  const size_t before = viewers_.size();
  std::erase_if(viewers_, [](const auto& v) { return v->gone; });
  // The viewers that remain learn the new count. The states are only queued here and leave with a
  // later write.
  if (viewers_.size() != before) BroadcastState();
}

std::optional<int> ParseNode(const char* text) {
  if (!text) return std::nullopt;
  const std::string_view value(text);
  int node = -1;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), node);
  // The end check rejects trailing text such as "12x", and the error check an empty number or one
  // too big for int. The upper bound matches the 16 bits the node has in the messages.
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || node < 0 ||
      node > 65535) {
    return std::nullopt;
  }
  return node;
}

}  // namespace

bool NodeFromEnvironment(std::optional<int>& node, std::string& problem) {
  node.reset();
  const char* value = std::getenv("PORTICO_NODE");
  if (!value || !*value) return true;
  node = ParseNode(value);
  if (!node) problem = std::string("PORTICO_NODE: bad value \"") + value + "\": use a node number";
  return node.has_value();
}

std::optional<SocketConsoleOptions> SocketConsoleFromEnvironment(std::string& problem) {
  auto dir = RunDirFromEnvironment(problem);
  if (!dir) return std::nullopt;
  SocketConsoleOptions options;
  options.dir = *dir;
  if (!NodeFromEnvironment(options.node, problem)) return std::nullopt;
  return options;
}

std::unique_ptr<ConsoleFrontEnd> OpenSocketConsole(Machine& machine,
                                                   const SocketConsoleOptions& options,
                                                   std::string& problem) {
  if (!PrepareRunDir(options.dir, problem)) return nullptr;
  ListDoorSockets(options.dir.path);  // removes the stale ones
  const int node = options.node.value_or(1);
  const std::string path = options.dir.path + "/" + DoorSocketName(node, getpid());
  // The socket is set up under this name and renamed when it listens with its permissions set, so
  // whoever finds the final name can connect at once.
  const std::string temporary = path + ".new";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality fails too, as the terminating zero needs a byte. The final name is four characters
  // shorter, so it fits whenever this one does.
  if (temporary.size() >= sizeof address.sun_path) {
    problem = "the run directory's path " + options.dir.path + " is too long for a socket";
    return nullptr;
  }
  std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
  UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  auto fail = [&](const std::string& what) {
    // The text is built before the unlink, which could overwrite errno.
    problem = what + " " + temporary + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return nullptr;
  };
  if (!listener.valid()) return fail("cannot make the console socket");
  // Bind fails on a name that exists, even one left by a dead process.
  unlink(temporary.c_str());
  if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail("cannot make the console socket");
  }
  // Connecting needs write permission on the socket itself.
  if (chmod(temporary.c_str(), options.dir.group ? 0660 : 0600) != 0 ||
      (options.dir.group &&
       chown(temporary.c_str(), static_cast<uid_t>(-1), *options.dir.group) != 0)) {
    return fail("cannot set up the console socket");
  }
  if (listen(listener.get(), 16) != 0) return fail("cannot listen on the console socket");
  if (rename(temporary.c_str(), path.c_str()) != 0) return fail("cannot put in place");
  return std::make_unique<SocketConsole>(machine, options, std::move(listener), path, node);
}

}  // namespace platform
