// The web server's links to doors, against a door of the test's making: a
// real Unix socket in a run directory, speaking the console protocol.
#include "web/door_links.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "platform/console_protocol/messages.h"
#include "platform/host/console_sockets.h"
#include "platform/unique_fd.h"

namespace web {
namespace {

namespace cp = platform::console_protocol;
using platform::UniqueFd;

// A door's side of the protocol on a listening socket named as doors name
// theirs; every wait is a poll with a bound.
class FakeDoor {
 public:
  // The socket is bound and set listening under a temporary name and then renamed, so the final
  // name never appears before connections can be taken. A link that found the name between bind
  // and listen would be refused.
  FakeDoor(const std::string& dir, int node, pid_t pid) {
    path_ = dir + "/" + platform::DoorSocketName(node, pid);
    listener_.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    const std::string temporary = path_ + ".new";
    std::strncpy(address.sun_path, temporary.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_.get(), 4), 0);
    EXPECT_EQ(rename(temporary.c_str(), path_.c_str()), 0);
  }
  // Closing a Unix socket leaves its name in the directory, so the name is removed here. The
  // temporary one went with the rename.
  ~FakeDoor() { unlink(path_.c_str()); }

  // A listening socket polls readable once a connection waits to be accepted. With a timeout of 0
  // this only looks and returns at once.
  bool Pending(int timeout_ms) {
    pollfd p{listener_.get(), POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1;
  }
  // The poll comes first because accept4 on this blocking socket would otherwise wait without
  // limit. A failed ASSERT leaves this helper, not the test that called it.
  void Accept() {
    ASSERT_TRUE(Pending(5000)) << path_;
    peer_.Reset(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(peer_.valid());
  }
  void Send(const cp::Message& message) {
    std::string bytes;
    cp::Encode(message, bytes);
    ASSERT_EQ(write(peer_.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Goes past the encoder, so that a test can send bytes that form no message.
  void SendRaw(const std::string& bytes) {
    ASSERT_EQ(write(peer_.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The next message from the web server; nothing when it closed.
  std::optional<cp::Message> Receive() {
    // The decoder is asked before the socket, since one read can bring several messages or part of
    // one. Five seconds without data give nothing, just as a closed connection does.
    for (;;) {
      if (auto message = decoder_.Next()) return message;
      pollfd p{peer_.get(), POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) return std::nullopt;
      char buffer[4096];
      const ssize_t n = read(peer_.get(), buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
  }
  void Hangup() { peer_.Reset(); }

 private:
  std::string path_;
  UniqueFd listener_;
  UniqueFd peer_;
  cp::MessageDecoder decoder_;
};

// Records the callbacks in the order they come, so that tests can wait for them with RunUntil and
// then compare pids and counts.
class Events : public DoorsListener {
 public:
  void DoorsChanged() override { ++changes; }
  void ScreenChanged(int pid) override { screens.push_back(pid); }
  void DoorGone(int pid) override { gone.push_back(pid); }
  int changes = 0;
  std::vector<int> screens;
  std::vector<int> gone;
};

class DoorLinksTest : public testing::Test {
 protected:
  DoorLinksTest() {
    char pattern[] = "/tmp/portico-web-links-XXXXXX";
    dir_ = mkdtemp(pattern);
    // Set explicitly because the links look at the mode: with 0777 the last test gets no
    // connection at all.
    chmod(dir_.c_str(), 0700);
    links_ = std::make_unique<DoorLinks>(io_, dir_, &log_);
    links_->SetListener(&events_);
  }
  ~DoorLinksTest() override {
    // The links go before the directory they work in is deleted.
    links_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Runs the server's side until `done` holds, at most a few seconds.
  bool RunUntil(const std::function<bool()>& done) {
    // Server and test share one thread, so nothing moves on the server's side except inside
    // run_for. Slices of 20 ms let the condition be checked again soon after it becomes true.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // An io_context that ran out of work is stopped, and run_for would return at once until it
      // is restarted.
      io_.restart();
      io_.run_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // A door linked: accepted, hello and state exchanged.
  void Link(FakeDoor& door, pid_t pid, cp::DoorStatus status) {
    // The connection is awaited with Pending(0) inside RunUntil. Waiting in Accept alone would
    // block the thread that has to run the io_context, and the connection could never be made.
    ASSERT_TRUE(RunUntil([&] { return door.Pending(0); })) << log_.str();
    door.Accept();
    auto hello = door.Receive();
    ASSERT_TRUE(hello);
    ASSERT_TRUE(std::holds_alternative<cp::ViewerHello>(*hello));
    EXPECT_EQ(std::get<cp::ViewerHello>(*hello).mode, cp::Mode::kAttach);
    door.Send(cp::DoorHello{cp::kVersion, static_cast<uint32_t>(pid), status.node, "BELLHOP"});
    door.Send(status);
    // Sending is not enough: the server's side must run to read both messages, and callers go on
    // to use the list. Returning early would leave them with no entry for this pid.
    ASSERT_TRUE(RunUntil([&] {
      for (const DoorEntry& e : links_->List())
        if (e.pid == pid) return true;
      return false;
    }));
  }

  // The links use the io_context, the log and the listener, so links_ is declared last and
  // destroyed first.
  boost::asio::io_context io_;
  std::string dir_;
  std::ostringstream log_;
  Events events_;
  std::unique_ptr<DoorLinks> links_;
};

// The node is 3 whatever node the socket's name carries. Link copies it into the hello too, so
// both messages agree.
cp::DoorStatus Status(cp::Activity activity, std::string caller = "Ann Lee",
                      std::string reason = "") {
  cp::DoorStatus s;
  s.activity = activity;
  s.node = 3;
  s.minutes_left = 42;
  s.viewers = 1;
  s.program = "BELLHOP";
  s.caller = std::move(caller);
  s.bbs_kind = "PCBoard";
  s.reason = std::move(reason);
  return s;
}

TEST_F(DoorLinksTest, NoLinkWhileNoPageIsOpenAndTheLinkGoesWithTheLastPage) {
  FakeDoor door(dir_, 3, getpid());
  // The server gets 50 ms to run, so the missing connection is not merely one that had no chance
  // to be made.
  io_.run_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(door.Pending(0));
  links_->PagesOpen(2);
  Link(door, getpid(), Status(cp::Activity::kWaiting));
  // The io_context is not run again after this call, so the list must already be empty when it
  // returns.
  links_->PagesOpen(0);
  EXPECT_FALSE(door.Receive());  // the web server hung up
  EXPECT_TRUE(links_->List().empty());
}

TEST_F(DoorLinksTest, StateScreenDiffsAndRingsOfADoor) {
  FakeDoor door(dir_, 3, getpid());
  links_->PagesOpen(1);
  // A caller's name with a control byte: shown as its glyph, in UTF-8.
  Link(door, getpid(), Status(cp::Activity::kRinging, "Ann\x01", "need help"));
  std::vector<DoorEntry> list = links_->List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (DoorEntry{getpid(), 3, "BELLHOP", "Ann\xe2\x98\xba", "PCBoard", "ringing",
                                "need help", 42, 0, 1}));
  // The door is listed from its hello and status; a screen exists only after the first screen
  // message.
  EXPECT_EQ(links_->ScreenOf(getpid()), nullptr);

  ScreenImage image;
  image.cells[0][0] = {'H', 0x1e};
  image.cursor_col = 1;
  door.Send(cp::ScreenMessage{image});
  ASSERT_TRUE(RunUntil([&] { return links_->ScreenOf(getpid()) != nullptr; }));
  EXPECT_EQ(*links_->ScreenOf(getpid()), image);
  ScreenImage after = image;
  after.cells[0][1] = {'i', 0x1e};
  after.cursor_col = 2;
  // The difference is made against `image`, which the links hold by now. The wait above makes sure
  // of that, and of a pointer that is not null in the next condition.
  door.Send(cp::DiffMessage{cp::DiffScreens(image, after)});
  ASSERT_TRUE(RunUntil([&] { return *links_->ScreenOf(getpid()) == after; }));
  // One call for the whole screen and one for the difference.
  EXPECT_EQ(events_.screens, (std::vector<int>{getpid(), getpid()}));

  door.Send(cp::Beep{});
  door.Send(cp::Beep{});
  ASSERT_TRUE(RunUntil([&] { return links_->List()[0].rings == 2; }));
  // Answered: a new page later counts its rings from nothing.
  door.Send(Status(cp::Activity::kChat));
  // This beep comes outside ringing. Messages of one stream are handled in order, so once the list
  // says "ringing" again the beep has been dealt with, and a count of 0 shows that neither it nor
  // the two earlier ones remain.
  door.Send(cp::Beep{});
  ASSERT_TRUE(RunUntil([&] { return links_->List()[0].state == "chat"; }));
  door.Send(Status(cp::Activity::kRinging));
  ASSERT_TRUE(RunUntil([&] { return links_->List()[0].state == "ringing"; }));
  EXPECT_EQ(links_->List()[0].rings, 0);
}

TEST_F(DoorLinksTest, KeysReachTheDoorAsInputInPieces) {
  FakeDoor door(dir_, 3, getpid());
  links_->PagesOpen(1);
  Link(door, getpid(), Status(cp::Activity::kWaiting));
  links_->SendKeys(getpid(), "\x1b[21~");
  links_->SendKeys(getpid() + 100000, "lost");  // no such door
  // Ten bytes more than one message's text may hold, so the keys must be split. The loop below
  // joins the pieces without caring where the cuts fall.
  const std::string long_text(cp::kMaxText + 10, 'x');
  links_->SendKeys(getpid(), long_text);
  // Receive does not run the io_context, so the queued writes must go out here first.
  io_.restart();
  io_.run_for(std::chrono::milliseconds(50));
  std::string got;
  // The 5 is the length of the first key sequence: escape, bracket, two digits and a tilde. "lost"
  // went to an unknown pid and would show up in the comparison if it had been sent here.
  while (got.size() < 5 + long_text.size()) {
    auto message = door.Receive();
    ASSERT_TRUE(message);
    ASSERT_TRUE(std::holds_alternative<cp::Input>(*message));
    got += std::get<cp::Input>(*message).bytes;
  }
  EXPECT_EQ(got, "\x1b[21~" + long_text);
}

TEST_F(DoorLinksTest, AnAnswerIsASpaceOnlyWhileTheDoorRings) {
  FakeDoor door(dir_, 3, getpid());
  links_->PagesOpen(1);
  Link(door, getpid(), Status(cp::Activity::kWaiting));
  // Nothing may be sent for this call. A stray space would arrive first, the loop would stop after
  // two bytes with two spaces, and the comparison with " !" would fail.
  links_->Answer(getpid());  // too late: the caller gave up
  door.Send(Status(cp::Activity::kRinging));
  ASSERT_TRUE(RunUntil([&] { return links_->List()[0].state == "ringing"; }));
  links_->Answer(getpid());
  links_->SendKeys(getpid(), "!");
  io_.restart();
  io_.run_for(std::chrono::milliseconds(20));
  std::string got;
  while (got.size() < 2) {
    auto message = door.Receive();
    ASSERT_TRUE(message && std::holds_alternative<cp::Input>(*message));
    got += std::get<cp::Input>(*message).bytes;
  }
  EXPECT_EQ(got, " !");
}

TEST_F(DoorLinksTest, ADoorThatEndsOrSendsGarbageIsGone) {
  FakeDoor ending(dir_, 3, getpid());
  FakeDoor garbage(dir_, 4, getppid());
  links_->PagesOpen(1);
  Link(ending, getpid(), Status(cp::Activity::kWaiting));
  Link(garbage, getppid(), Status(cp::Activity::kWaiting));
  ASSERT_EQ(links_->List().size(), 2u);
  // The ended status and the hangup follow each other, yet the door must be reported gone once: a
  // second report would break the count of 2 expected further down.
  ending.Send(Status(cp::Activity::kEnded));
  ending.Hangup();
  ASSERT_TRUE(RunUntil([&] { return events_.gone.size() == 1; }));
  EXPECT_EQ(events_.gone[0], getpid());
  garbage.SendRaw(std::string("\xff\xff\xff\xff\x06", 5));  // a length past the limit
  ASSERT_TRUE(RunUntil([&] { return events_.gone.size() == 2; }));
  EXPECT_EQ(links_->List().size(), 0u);
  EXPECT_NE(log_.str().find("sent a broken stream"), std::string::npos) << log_.str();
}

TEST_F(DoorLinksTest, ADoorStartingLaterIsFoundWithoutAsking) {
  // The directory is still empty when pages open. The door's name appears afterwards, and no
  // further call is made to the links before the connection is awaited.
  links_->PagesOpen(1);
  io_.run_for(std::chrono::milliseconds(20));
  FakeDoor door(dir_, 5, getpid());
  Link(door, getpid(), Status(cp::Activity::kWaiting));
  // The socket is named for node 5 while hello and status say 3: the list shows what the door says
  // of itself.
  EXPECT_EQ(links_->List()[0].node, 3);
}

TEST_F(DoorLinksTest, ARunDirectoryOpenToOthersIsNotTrusted) {
  // The mode is loosened before PagesOpen, which is when linking starts. The log must name the
  // directory that was refused.
  chmod(dir_.c_str(), 0777);
  FakeDoor door(dir_, 3, getpid());
  links_->PagesOpen(1);
  io_.run_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(door.Pending(0));
  EXPECT_NE(log_.str().find(dir_), std::string::npos) << log_.str();
}

}  // namespace
}  // namespace web
