/*
 * Keeps a Unix-socket connection to the doors found in the run directory while at least one page
 * is open, and reports what they send to the listener. PagesOpen starts the cycle: Watch sets
 * inotify on the directory or a timer to try again, Scan connects to doors not linked yet, and
 * Read passes received bytes through the link's decoder to Handle, which updates the link and
 * calls the listener. Keys travel the other way, from SendKeys through two buffers to Write. The
 * shared tables have no lock, so outside calls must come on the thread that runs the io_context.
 */
#include "web/door_links.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <variant>

#include "platform/console_protocol/messages.h"
#include "platform/host/console_sockets.h"
#include "platform/host/cp437.h"
#include "platform/host/run_dir.h"

namespace web {

namespace asio = boost::asio;
namespace cp = platform::console_protocol;
using UnixSocket = asio::local::stream_protocol::socket;

namespace {

// How often a run directory that is not there yet is looked for.
constexpr auto kLookAgain = std::chrono::seconds(2);

std::string Utf8(const std::string& cp437) {
  std::string out;
  for (unsigned char c : cp437)
    out += platform::Cp437ToUtf8(c);
  return out;
}

}  // namespace

// Timer and watch handlers hold a shared pointer to this object, so it can outlive the DoorLinks
// that made it. They therefore check `active_`, and link handlers check `closed`, before anything
// reaches `outer_` or `impl`.
class DoorLinks::Impl : public std::enable_shared_from_this<Impl> {
 public:
  // One door's connection.
  struct Link : std::enable_shared_from_this<Link> {
    Link(Impl* impl, platform::DoorConnection connection, asio::io_context& io)
        : impl(impl), connection(std::move(connection)), socket(io) {}

    Impl* impl;
    platform::DoorConnection connection;
    UnixSocket socket;
    std::array<char, 8192> in{};
    bool closed = false;
    bool hello_seen = false;
    std::optional<cp::DoorStatus> status;
    std::optional<ScreenImage> screen;
    int rings = 0;
    std::string pending;  // keys not yet handed to the socket
    std::string writing;  // keys being written
  };

  Impl(asio::io_context& io, std::string dir, std::ostream* log, DoorLinks& outer)
      : io_(io), dir_(std::move(dir)), log_(log), outer_(outer), timer_(io), watch_(io) {}

  void Log(const std::string& line) {
    if (log_) *log_ << "portico-console serve: " << line << std::endl;
  }

  // Only the step between no page and some page matters: going from 1 to 3 does nothing. Watch
  // comes before Scan because Scan needs an open watch, and because a door that appears after the
  // listing then still raises an event.
  void PagesOpen(size_t count) {
    if (count > 0 && !active_) {
      active_ = true;
      Watch();
      Scan();
    } else if (count == 0 && active_) {
      active_ = false;
      Stop();
    }
  }

  void Stop() {
    boost::system::error_code ignored;
    timer_.cancel();
    watch_.close(ignored);
    // Loops over a copy because Drop erases from links_; the copy also keeps each link alive
    // during its Drop.
    for (auto& [pid, link] : std::map(links_))
      Drop(*link, false);
    // Doors that failed before get a new try when a page opens again.
    tried_.clear();
    Changed();
  }

  const std::map<int, std::shared_ptr<Link>>& links() const { return links_; }

  void SendKeys(int pid, std::string_view keys) {
    auto it = links_.find(pid);
    if (it == links_.end() || it->second->closed) return;
    Link& link = *it->second;
    // The new keys are kept or dropped as a whole. With 65000 bytes pending, 1000 more make 66000,
    // over the limit of 65536, and none of them is queued. Bytes already in `writing` are not
    // counted.
    if (link.pending.size() + keys.size() > kMaxPendingKeys) {
      Log("node " + std::to_string(link.connection.socket.node) +
          " does not take its keys: some were dropped");
      return;
    }
    // Splits long input so that no Input message carries more than kMaxText bytes.
    while (!keys.empty()) {
      const std::string_view part = keys.substr(0, cp::kMaxText);
      cp::Encode(cp::Input{std::string(part)}, link.pending);
      keys.remove_prefix(part.size());
    }
    Write(it->second);
  }

 private:
  // Starts watching the directory; while it cannot, looks again later.
  void Watch() {
    if (!active_) return;
    // The directory's owner is the user its doors must run as; it is looked
    // at again whenever the directory is (re)found.
    std::string problem;
    struct stat st {};
    // lstat looks at the path itself and does not follow a symbolic link in its last part.
    const bool there = lstat(dir_.c_str(), &st) == 0;
    if (there && !platform::CheckRunDirForViewing(dir_, owner_, problem)) {
      // The check is repeated every two seconds while it fails, so a problem is logged only when
      // its text differs from the last one.
      if (problem != last_problem_) Log(problem);
      last_problem_ = problem;
    }
    const int fd = problem.empty() && there ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
    if (fd >= 0 && inotify_add_watch(fd, dir_.c_str(),
                                     IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) >= 0) {
      last_problem_.clear();
      // From here watch_ owns the descriptor and closes it. The close further down is for a
      // descriptor on which no watch could be set.
      watch_.assign(fd);
      WaitForChange();
      return;
    }
    if (fd >= 0) close(fd);
    timer_.expires_after(kLookAgain);
    timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec || !self->active_) return;
      self->Watch();
      self->Scan();
    });
  }

  void WaitForChange() {
    watch_.async_wait(asio::posix::stream_descriptor::wait_read,
                      [self = shared_from_this()](boost::system::error_code ec) {
                        if (ec || !self->active_) return;
                        self->OnChange();
                      });
  }

  void OnChange() {
    // The kernel writes whole inotify_event records here, hence the alignment. 4096 bytes hold at
    // least one event with the longest file name; a smaller buffer could make read fail.
    alignas(inotify_event) std::array<char, 4096> events;
    bool gone = false;
    for (;;) {
      const ssize_t n = read(watch_.native_handle(), events.data(), events.size());
      // The descriptor is non-blocking, so read fails once the queue is empty. Draining it first
      // lets one Scan answer a burst of events.
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) gone = true;
        // Records vary in length: a 16-byte header with a `len` of 16 puts the next one 32 bytes
        // on.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    // Event names are not used; Scan lists the directory afresh, so events lost to a full kernel
    // queue do no harm.
    Scan();
    if (gone) {
      boost::system::error_code ignored;
      watch_.close(ignored);
      Watch();
      return;
    }
    WaitForChange();
  }

  // Links every door of the directory not linked yet.
  void Scan() {
    if (!active_ || !watch_.is_open()) return;
    std::set<int> present;
    for (const platform::DoorSocket& door : platform::ListDoorSockets(dir_)) {
      present.insert(door.pid);
      if (links_.count(door.pid) || tried_.count(door.pid)) continue;
      if (links_.size() >= kMaxDoors) break;
      std::string problem;
      std::optional<platform::DoorConnection> connection =
          platform::OpenDoorConnection(door, owner_, cp::Mode::kAttach, problem);
      if (!connection) {
        // Said once: the door is not tried again while its socket stays.
        tried_.insert(door.pid);
        Log(problem);
        continue;
      }
      auto link = std::make_shared<Link>(this, std::move(*connection), io_);
      boost::system::error_code ec;
      link->socket.assign(asio::local::stream_protocol(), link->connection.fd.Release(), ec);
      if (ec) continue;
      links_[door.pid] = link;
      Read(link);
    }
    // Once a failed door's socket has left the directory its pid is forgotten, so a later door
    // with the same pid gets its own try.
    std::erase_if(tried_, [&present](int pid) { return !present.count(pid); });
  }

  void Read(const std::shared_ptr<Link>& link) {
    // The handler holds the link, so the `in` buffer stays valid until the read completes, even if
    // Drop has removed the link from links_ meanwhile.
    link->socket.async_read_some(
        asio::buffer(link->in), [link](boost::system::error_code ec, size_t n) {
          if (link->closed) return;
          Impl& impl = *link->impl;
          if (ec) return impl.Drop(*link, true);
          link->connection.decoder.Feed(std::string_view(link->in.data(), n));
          // One read may bring several messages or only part of one, so messages are taken until
          // the decoder has no more; Failed is asked after that.
          while (std::optional<cp::Message> message = link->connection.decoder.Next()) {
            if (!impl.Handle(*link, *message)) return impl.Drop(*link, true);
          }
          if (link->connection.decoder.Failed()) {
            impl.Log(platform::DoorName(link->connection.socket) +
                     " sent a broken stream: " + link->connection.decoder.Error());
            return impl.Drop(*link, true);
          }
          impl.Read(link);
        });
  }

  // False when the link must end.
  bool Handle(Link& link, const cp::Message& message) {
    // The first message must be a hello or a refusal; anything else ends the link. After the
    // hello, message types not handled below are ignored and the link stays.
    const int pid = link.connection.socket.pid;
    if (!link.hello_seen) {
      if (const auto* refused = std::get_if<cp::Refused>(&message)) {
        Log(platform::DoorName(link.connection.socket) +
            " refused the web console: " + Utf8(refused->reason));
        return false;
      }
      const auto* hello = std::get_if<cp::DoorHello>(&message);
      if (!hello) return false;
      link.connection.hello = *hello;
      link.hello_seen = true;
      return true;
    }
    if (const auto* status = std::get_if<cp::DoorStatus>(&message)) {
      // Rings start again only on entering the ringing state. After two beeps, another ringing
      // status keeps the count at 2; a chat status followed by ringing sets it to 0.
      if (status->activity == cp::Activity::kRinging &&
          (!link.status || link.status->activity != cp::Activity::kRinging))
        link.rings = 0;
      link.status = *status;
      Changed();
    } else if (const auto* screen = std::get_if<cp::ScreenMessage>(&message)) {
      link.screen = screen->image;
      if (outer_.listener()) outer_.listener()->ScreenChanged(pid);
    } else if (const auto* diff = std::get_if<cp::DiffMessage>(&message)) {
      // A diff changes an earlier image, so one that comes before the first full screen is
      // ignored.
      if (link.screen) {
        cp::ApplyDiff(*link.screen, diff->diff);
        if (outer_.listener()) outer_.listener()->ScreenChanged(pid);
      }
    } else if (std::holds_alternative<cp::Beep>(message)) {
      if (link.status && link.status->activity == cp::Activity::kRinging) {
        ++link.rings;
        Changed();
      }
    }
    return true;
  }

  void Write(const std::shared_ptr<Link>& link) {
    // One write runs at a time, as asio requires for a stream, and `writing` must not change while
    // it does. Keys arriving meanwhile collect in `pending`, and the completion handler calls
    // Write again to send them.
    if (!link->writing.empty() || link->pending.empty() || link->closed) return;
    link->writing.swap(link->pending);
    asio::async_write(link->socket, asio::buffer(link->writing),
                      [link](boost::system::error_code ec, size_t) {
                        if (link->closed) return;
                        // Must be cleared before the next Write, which returns at once while
                        // `writing` holds anything.
                        link->writing.clear();
                        if (ec) return link->impl->Drop(*link, true);
                        link->impl->Write(link);
                      });
  }

  // Callers must hold a shared pointer to the link, as erasing it from the map may release the
  // last other one. `closed` is set before the socket closes, so handlers that then complete with
  // an error do nothing and a second Drop has no effect. The listener is told after the erase, so
  // ScreenOf already gives null for this pid. Stop passes false for `tell` and reports all its
  // drops with one Changed.
  void Drop(Link& link, bool tell) {
    if (link.closed) return;
    link.closed = true;
    boost::system::error_code ignored;
    link.socket.close(ignored);
    const int pid = link.connection.socket.pid;
    links_.erase(pid);  // may free `link`
    if (tell && outer_.listener()) {
      outer_.listener()->DoorGone(pid);
      Changed();
    }
  }

  void Changed() {
    if (outer_.listener()) outer_.listener()->DoorsChanged();
  }

  asio::io_context& io_;
  std::string dir_;
  uid_t owner_ = 0;
  std::string last_problem_;
  std::ostream* log_;
  DoorLinks& outer_;
  asio::steady_timer timer_;
  asio::posix::stream_descriptor watch_;
  bool active_ = false;
  std::map<int, std::shared_ptr<Link>> links_;
  std::set<int> tried_;  // doors that could not be linked, by pid
};

// Impl must be made by make_shared: Watch calls shared_from_this, which throws if no shared
// pointer owns the object.
DoorLinks::DoorLinks(asio::io_context& io, std::string run_dir, std::ostream* log)
    : impl_(std::make_shared<Impl>(io, std::move(run_dir), log, *this)) {}

DoorLinks::~DoorLinks() {
  // If pages are still open this calls the listener's DoorsChanged, so a listener that is set must
  // still be alive here.
  impl_->PagesOpen(0);
}

std::vector<DoorEntry> DoorLinks::List() const {
  std::vector<DoorEntry> entries;
  for (const auto& [pid, link] : impl_->links()) {
    // A door is listed only once its first status has arrived; a link that has had just its hello
    // is left out.
    if (!link->status) continue;
    const cp::DoorStatus& s = *link->status;
    DoorEntry entry;
    entry.pid = pid;
    entry.node = s.node;
    entry.program = Utf8(s.program.empty() ? link->connection.hello.program : s.program);
    entry.caller = Utf8(s.caller);
    entry.bbs = Utf8(s.bbs_kind);
    entry.state = cp::ActivityName(s.activity);
    entry.reason = Utf8(s.reason);
    entry.minutes_left = s.minutes_left;
    entry.rings = link->rings;
    entry.viewers = s.viewers;
    entries.push_back(std::move(entry));
  }
  // The pid breaks ties so the order is always the same: node 2 pid 40, node 1 pid 90 and node 2
  // pid 7 come out as pids 90, 7, 40.
  std::sort(entries.begin(), entries.end(), [](const DoorEntry& a, const DoorEntry& b) {
    return a.node != b.node ? a.node < b.node : a.pid < b.pid;
  });
  return entries;
}

const ScreenImage* DoorLinks::ScreenOf(int pid) const {
  auto it = impl_->links().find(pid);
  if (it == impl_->links().end() || !it->second->screen) return nullptr;
  // Points into the link: the next message may change the image and Drop may free it, so callers
  // should use it at once and not store it.
  return &*it->second->screen;
}

void DoorLinks::SendKeys(int pid, std::string_view keys) {
  impl_->SendKeys(pid, keys);
}

void DoorLinks::Answer(int pid) {
  auto it = impl_->links().find(pid);
  if (it == impl_->links().end() || !it->second->status ||
      it->second->status->activity != cp::Activity::kRinging)
    return;
  // The space joins the same queue as typed keys, behind those already waiting.
  impl_->SendKeys(pid, " ");
}

void DoorLinks::PagesOpen(size_t count) {
  impl_->PagesOpen(count);
}

}  // namespace web
