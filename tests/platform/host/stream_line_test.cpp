/*
 * Drives a StreamLine over real descriptors (socket pairs, pipes, ptys) while the test plays the
 * caller on the other end. Bytes given to Send stay queued until a full batch or a Flush, so tests
 * flush, or idle the machine, before they read the peer. Input arrives through Pump, which repeats
 * flush, collect waits, poll and OnReady until a condition holds. Several tests attach the line to
 * a Machine and work through the UART ports at 0x3F8, keeping a plain reference because the
 * machine takes ownership. Sockets with small send buffers bring about the full-descriptor cases
 * that the limits are checked against.
 */
#include "platform/host/stream_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/host/charset_codec.h"
#include "platform/pc/timer.h"
#include "platform/pc/uart.h"
#include "platform/unique_fd.h"
#include "tests/support/test_machine.h"
#include "tests/support/vterm_screen.h"

namespace platform {
namespace {

// The values run upwards, so CR (13) is followed by 14 and 255 by nothing, or by 0 when two copies
// are joined. No CR LF or CR NUL pair occurs, which is the precondition of Entered.
std::string AllByteValues() {
  std::string all;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  return all;
}

// What the door gets when the caller sends `typed` without CR LF or CR NUL
// in it: each bare LF is an Enter, a CR.
std::string Entered(std::string typed) {
  // The replacement keeps the length, so a test can wait for as many bytes as it typed.
  std::replace(typed.begin(), typed.end(), '\n', '\r');
  return typed;
}

// A stream socket works both ways and keeps no message boundaries, so one descriptor can serve as
// the line's input and output. Failure is reported with EXPECT because gtest's ASSERT needs a
// function returning void.
std::pair<UniqueFd, UniqueFd> SocketPair() {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Returns the read end first and the write end second, the order in which pipe2 fills the array.
std::pair<UniqueFd, UniqueFd> Pipe() {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A pty pair: the master plays the caller's end, the slave's path is the
// line's device.
struct Pty {
  // Resetting this closes the master, which is how a test hangs up on the line that has the slave
  // open.
  UniqueFd master;
  std::string slave_path;
};
// grantpt and unlockpt must come before anything opens the slave, since a locked slave refuses to
// open. ptsname may return a static buffer, so the path is copied into the string at once.
Pty OpenPty() {
  Pty pty;
  pty.master.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  EXPECT_TRUE(pty.master.valid());
  EXPECT_EQ(grantpt(pty.master.get()), 0);
  EXPECT_EQ(unlockpt(pty.master.get()), 0);
  pty.slave_path = ptsname(pty.master.get());
  return pty;
}

// Loops because write may take just a part. On a blocking descriptor it stops the calling thread
// when the other side has no room, so large inputs need a reader on another thread. A failed
// ASSERT leaves this function but not the test that called it.
void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
}

// Reads what is there within a short wait for each piece, until `want`
// bytes came or nothing more arrives.
std::string ReadAvailable(int fd, size_t want, int* reads = nullptr) {
  std::string got;
  char buffer[65536];
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    // Each piece gets its own two-second wait. Asking for more than will come costs that wait
    // unless the other end has closed, which ends the loop through a read of 0.
    if (poll(&p, 1, 2000) <= 0) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    if (reads) ++*reads;
    // A read can bring more than is still wanted, and the surplus is kept. Comparing the result
    // with the expected text therefore also catches extra bytes that had already arrived.
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// Runs the line's waits as the machine's idle call would, with a real
// timeout, until `done` or two seconds passed.
bool Pump(StreamLine& line, const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::vector<pollfd> fds;
    // Flushing first tries to write what `done` or OnReady left queued, so the waits collected
    // next reflect what is really still pending.
    line.Flush();
    line.CollectWaits(fds);
    // With no descriptor to wait for, as after a hang-up, nothing can change any more, so the
    // condition gets one last look.
    if (fds.empty()) return done();
    // The short timeout brings control back to `done` and the deadline even when no descriptor
    // becomes ready.
    if (poll(fds.data(), fds.size(), 50) > 0) {
      for (const pollfd& fd : fds) {
        if (fd.revents) line.OnReady(fd);
      }
    }
  }
  return true;
}

// Draining happens inside the condition, so the queue is emptied on each round and the line has
// room to read on. Pump's result is dropped: on a timeout the string is simply short, and the
// caller's comparison shows it.
std::string ReceiveAll(StreamLine& line, size_t want) {
  std::string got;
  Pump(line, [&] {
    // The loop tests whether a byte is present, not its value, so a received 0 does not end it.
    while (const auto byte = line.Receive(0)) {
      EXPECT_EQ(byte->errors, 0) << "at " << got.size();
      got.push_back(static_cast<char>(byte->value));
    }
    return got.size() >= want;
  });
  return got;
}

// The final flush pushes out a remainder smaller than a batch. It does not wait for room: what the
// descriptor refuses stays pending in the line.
void SendAll(StreamLine& line, const std::string& bytes) {
  for (const char c : bytes)
    line.Send(static_cast<uint8_t>(c));
  line.Flush();
}

// Release takes the descriptor away from `fd`, and the `true` hands it to the line, so it has one
// owner. The caller's UniqueFd must not be used as the socket afterwards.
std::unique_ptr<StreamLine> LineOn(UniqueFd& fd, const LineOptions& options = {}) {
  const int raw = fd.Release();
  return std::make_unique<StreamLine>(raw, raw, true, options);
}

TEST(StreamLine, SocketCarriesEveryByteValueBothWays) {
  auto [ours, peer] = SocketPair();
  auto line = LineOn(ours);
  const std::string all = AllByteValues();
  SendAll(*line, all);
  EXPECT_EQ(ReadAvailable(peer.get(), all.size()), all);
  WriteAll(peer.get(), all);
  // Input and output differ here: the caller's byte 10 arrives as 13, while a 10 sent by the door
  // went out unchanged above.
  EXPECT_EQ(ReceiveAll(*line, all.size()), Entered(all));
  EXPECT_TRUE(line->ModemIn(0).dcd);
}

TEST(StreamLine, PtyCarriesEveryByteValueBothWays) {
  Pty pty = OpenPty();
  std::string error;
  auto line = StreamLine::OpenDevice(pty.slave_path, {}, &error);
  ASSERT_TRUE(line) << error;
  // The terminal marks a received 377 by doubling it; the line undoes that.
  const std::string all = AllByteValues() + AllByteValues();
  // Two copies in a row put the bytes 0, 1, 2 right after a 255, so the undoing is checked in
  // mid-stream and not just at the end.
  WriteAll(pty.master.get(), all);
  EXPECT_EQ(ReceiveAll(*line, all.size()), Entered(all));
  SendAll(*line, all);
  EXPECT_EQ(ReadAvailable(pty.master.get(), all.size()), all);
}

TEST(StreamLine, StdioStyleLineReadsOneDescriptorAndWritesAnother) {
  auto [in_read, in_write] = Pipe();
  auto [out_read, out_write] = Pipe();
  // The `false` leaves both descriptors with their UniqueFds, which outlive the line because they
  // were declared before it.
  StreamLine line(in_read.get(), out_write.get(), false);
  WriteAll(in_write.get(), "typed");
  EXPECT_EQ(ReceiveAll(line, 5), "typed");
  SendAll(line, "shown");
  EXPECT_EQ(ReadAvailable(out_read.get(), 5), "shown");
}

TEST(StreamLine, PeerClosingIsCarrierLoss) {
  struct Case {
    const char* name;
    std::function<void(UniqueFd&)> hang_up;
  };
  for (const Case& c : {
           // Closing ends both directions. The shutdown case keeps the peer's descriptor open and
           // ends just its sending side, and the line must treat that end of input as a hang-up
           // too.
           Case{"close", [](UniqueFd& peer) { peer.Reset(); }},
           Case{"shutdown for writing", [](UniqueFd& peer) { shutdown(peer.get(), SHUT_WR); }},
       }) {
    auto [ours, peer] = SocketPair();
    auto line = LineOn(ours);
    WriteAll(peer.get(), "bye");
    c.hang_up(peer);
    EXPECT_TRUE(Pump(*line, [&] { return line->hung_up(); })) << c.name;
    // Carrier is already down while "bye" is still queued: the state of the line does not wait for
    // its input to be read.
    EXPECT_FALSE(line->ModemIn(0).dcd) << c.name;
    // What came before the hang-up is still there to read.
    std::string got;
    while (const auto byte = line->Receive(0))
      got.push_back(static_cast<char>(byte->value));
    EXPECT_EQ(got, "bye") << c.name;
    // A line that hung up waits on nothing, so idling cannot spin on it.
    std::vector<pollfd> fds;
    line->CollectWaits(fds);
    EXPECT_TRUE(fds.empty()) << c.name;
  }
}

TEST(StreamLine, PtyMasterClosingIsCarrierLoss) {
  Pty pty = OpenPty();
  // The error pointer may be null when the caller does not want the reason.
  auto line = StreamLine::OpenDevice(pty.slave_path, {}, nullptr);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->ModemIn(0).dcd);
  pty.master.Reset();
  EXPECT_TRUE(Pump(*line, [&] { return line->hung_up(); }));
  EXPECT_FALSE(line->ModemIn(0).dcd);
}

TEST(StreamLine, CarrierForcedOffStaysOffWhileOutputStillGoesOut) {
  auto [ours, peer] = SocketPair();
  auto line = LineOn(ours);
  for (const char c : std::string("queued before"))
    line->Send(static_cast<uint8_t>(c));
  // The text is shorter than a batch, so it is still queued when the carrier is forced off. That
  // makes the check below cover output from both before and after the change.
  ASSERT_GT(line->pending_output(), 0u);
  line->ForceCarrierOff();
  EXPECT_FALSE(line->ModemIn(0).dcd);
  EXPECT_TRUE(line->ModemIn(0).dsr);  // the modem is still there
  SendAll(*line, ", sent after");
  line->Flush();
  // 13 bytes were queued before and 12 sent after, which makes the 25 waited for.
  EXPECT_EQ(ReadAvailable(peer.get(), 25), "queued before, sent after");
  // The caller typing again brings no carrier back.
  WriteAll(peer.get(), "hello?");
  EXPECT_TRUE(Pump(*line, [&] { return line->Receive(0).has_value(); }));
  EXPECT_FALSE(line->ModemIn(0).dcd);
  // Forcing the carrier off and a caller hanging up are separate states: dcd is low in both, but
  // here the connection goes on carrying bytes both ways.
  EXPECT_FALSE(line->hung_up());
}

TEST(StreamLine, WritingToAVanishedReaderIsCarrierLossNotSigpipe) {
  auto [out_read, out_write] = Pipe();
  // The input pipe's write end stays open, so the hang-up can be noticed through the failed write
  // alone.
  auto [in_read, in_write] = Pipe();
  StreamLine line(in_read.get(), out_write.get(), false);
  out_read.Reset();
  // Writing to a pipe without a reader fails with EPIPE and raises SIGPIPE, whose default action
  // would end the whole test program. The flush inside SendAll finds the loss, so no Pump is
  // needed.
  SendAll(line, "anyone there?");
  EXPECT_TRUE(line.hung_up());
  EXPECT_FALSE(line.ModemIn(0).dcd);
  // Output after the hang-up goes nowhere and costs nothing.
  const uint64_t writes = line.write_calls();
  // 10000 bytes would fill two batches on a live line, so an unchanged count shows that they are
  // dropped before any system call.
  SendAll(line, std::string(10000, 'x'));
  EXPECT_EQ(line.write_calls(), writes);
  // The line still accepts bytes, so a door that keeps printing after the caller left does not get
  // stuck waiting for room.
  EXPECT_TRUE(line.CanSend());
}

TEST(StreamLine, OutputIsWrittenInBatches) {
  auto [ours, peer] = SocketPair();
  auto line = LineOn(ours);
  const std::string text(10000, 'b');
  for (const char c : text)
    line->Send(static_cast<uint8_t>(c));
  // One write for each full 4 KB; the rest waits for the flush.
  EXPECT_EQ(line->write_calls(), 10000 / StreamLine::kBatchSize);
  // With batches of 4096 bytes, 10000 bytes make 2 writes and leave 1808 pending.
  EXPECT_EQ(line->pending_output(), 10000 % StreamLine::kBatchSize);
  line->Flush();
  EXPECT_EQ(line->write_calls(), 10000 / StreamLine::kBatchSize + 1);
  line->Flush();  // nothing pending: no system call
  EXPECT_EQ(line->write_calls(), 10000 / StreamLine::kBatchSize + 1);
  int reads = 0;
  EXPECT_EQ(ReadAvailable(peer.get(), text.size(), &reads), text);
  // All three writes were done before the first read, and the read buffer is larger than a batch.
  // Reads can therefore merge writes but not split them.
  EXPECT_LE(reads, 3);
}

TEST(StreamLine, UartOutputIsWrittenWhenTheMachineIdles) {
  testing_support::ScopedTestMachine test_machine;
  Machine& machine = test_machine.machine();
  auto [ours, peer] = SocketPair();
  auto owned = LineOn(ours);
  // Taken before the move, because the machine owns the line from AttachLine on. The object itself
  // stays where it is, so the reference remains good while the machine keeps it.
  StreamLine& line = *owned;
  machine.AttachLine(0, std::move(owned));
  const std::string text = "Per-character writes cost no system call each.";
  for (const char c : text)
    machine.Out(0x3F8, static_cast<uint8_t>(c));
  // Nothing here reads the interrupt identification, so the bytes stay queued until Idle.
  EXPECT_EQ(line.write_calls(), 0u);
  machine.Idle();
  EXPECT_EQ(line.write_calls(), 1u);
  int reads = 0;
  EXPECT_EQ(ReadAvailable(peer.get(), text.size(), &reads), text);
  EXPECT_EQ(reads, 1);
}

TEST(StreamLine, EachBlockTheDriverSendsIsWrittenAtItsEnd) {
  // A driver's service pass ends when the interrupt identification shows
  // nothing pending: what it sent then goes out at once, in one write,
  // without waiting for the machine to idle.
  testing_support::ScopedTestMachine test_machine;
  Machine& machine = test_machine.machine();
  auto [ours, peer] = SocketPair();
  auto owned = LineOn(ours);
  StreamLine& line = *owned;
  machine.AttachLine(0, std::move(owned));
  // The second, two-byte block shows that the flush depends on the end of the block and not on its
  // size.
  for (const std::string text : {"Please wait, searching...", "\r\n"}) {
    const uint64_t writes = line.write_calls();
    for (const char c : text)
      machine.Out(0x3F8, static_cast<uint8_t>(c));
    EXPECT_EQ(line.write_calls(), writes);
    // This read has a side effect that the test relies on: finding nothing pending is what makes
    // the line write the block, as the count below shows.
    EXPECT_EQ(machine.In(0x3F8 + kUartInterruptId), kIirNoInterrupt);
    EXPECT_EQ(line.write_calls(), writes + 1);
    EXPECT_EQ(ReadAvailable(peer.get(), text.size()), text);
    // Looking again with nothing sent makes no system call.
    machine.In(0x3F8 + kUartInterruptId);
    EXPECT_EQ(line.write_calls(), writes + 1);
  }
}

TEST(StreamLine, BlocksToAFullDescriptorWaitForRoomWithoutRetrying) {
  testing_support::ScopedTestMachine test_machine;
  Machine& machine = test_machine.machine();
  auto [ours, peer] = SocketPair();
  const int small = 4096;
  // A small send buffer makes the descriptor refuse data after little output. The kernel may
  // adjust the size, so the loop below looks for the full state instead of assuming a byte count.
  setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  auto owned = LineOn(ours);
  StreamLine& line = *owned;
  machine.AttachLine(0, std::move(owned));
  std::string sent;
  auto send_block = [&] {
    // Block n is filled with letter n modulo 26, so a lost or swapped block shows in the final
    // comparison. With 2700 bytes sent, 2700 / 100 % 26 is 1, which gives 'b'.
    const std::string text(100, static_cast<char>('a' + sent.size() / 100 % 26));
    for (const char c : text)
      machine.Out(0x3F8, static_cast<uint8_t>(c));
    sent += text;
    machine.In(0x3F8 + kUartInterruptId);
  };
  // The 10 MB cap ends the loop if output never backs up, and the ASSERT then reports it.
  while (line.pending_output() == 0 && sent.size() < 10 * 1000 * 1000)
    send_block();
  ASSERT_GT(line.pending_output(), 0u);  // the descriptor is full
  const uint64_t writes = line.write_calls();
  for (int i = 0; i < 20; ++i)
    send_block();
  // The count stays the same although each block ended with the read that normally flushes: once
  // the descriptor has refused data, the line makes no further attempts until it is reported
  // writable.
  EXPECT_EQ(line.write_calls(), writes);
  // Once the caller reads, the idle wait writes the rest, in order.
  std::string got;
  while (got.size() < sent.size()) {
    // Asking for one byte takes whatever is there in a single read. That makes room, and the Idle
    // below lets the line use it.
    const std::string more = ReadAvailable(peer.get(), 1);
    if (more.empty()) break;
    got += more;
    machine.Idle();
  }
  EXPECT_EQ(got, sent);
}

TEST(StreamLine, HangUpReachesTheUartWithinOneTick) {
  testing_support::ScopedTestMachine test_machine;
  Machine& machine = test_machine.machine();
  auto [ours, peer] = SocketPair();
  machine.AttachLine(0, LineOn(ours));
  // On this family of UARTs, reading the modem status clears its delta bits, so the change seen
  // later can come just from the hang-up.
  EXPECT_TRUE(machine.In(0x3F8 + kUartModemStatus) & kMsrDcd);
  peer.Reset();
  const int64_t start = machine.Now();
  machine.Idle();
  const uint8_t msr = machine.In(0x3F8 + kUartModemStatus);
  // Carrier low with its delta bit set means that it fell since the last read. The register was
  // read once into `msr` because a second read would find the delta cleared.
  EXPECT_EQ(msr & (kMsrDcd | kMsrDeltaDcd), kMsrDeltaDcd);
  // This is the machine's own clock, not real time: one Idle must notice the peer's closing before
  // a full timer tick has passed.
  EXPECT_LE(machine.Now() - start, Timer::TickTime(1));
}

TEST(StreamLine, ReceivedBytesReachTheUart) {
  testing_support::ScopedTestMachine test_machine;
  Machine& machine = test_machine.machine();
  auto [ours, peer] = SocketPair();
  machine.AttachLine(0, LineOn(ours));
  WriteAll(peer.get(), "hi");
  std::string got;
  // The UART need not have both bytes after one Idle, so the test idles repeatedly, with a bound
  // so that a lost byte fails instead of hanging.
  for (int i = 0; i < 100 && got.size() < 2; ++i) {
    machine.Idle();
    while (machine.In(0x3F8 + kUartLineStatus) & kLsrDataReady)
      got.push_back(static_cast<char>(machine.In(0x3F8)));
  }
  EXPECT_EQ(got, "hi");
}

TEST(StreamLine, CallerWhoDoesNotReadHoldsTheTransmitterNotMemory) {
  auto [ours, peer] = SocketPair();
  const int small = 4096;
  setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  auto line = LineOn(ours);
  std::string sent;
  // Nobody reads, so first the socket fills and then the line's own queue, until CanSend turns
  // false. The count is a stop in case it never does.
  for (int i = 0; line->CanSend() && i < 10 * 1000 * 1000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    line->Send(static_cast<uint8_t>(c));
    sent.push_back(c);
  }
  EXPECT_FALSE(line->CanSend());
  EXPECT_LE(line->pending_output(), StreamLine::kOutputLimit);
  // Once the caller reads, everything arrives, in order.
  std::string got;
  // Reading and flushing alternate on one thread: each read frees socket space that the next flush
  // fills. The hung_up check keeps a lost connection from looping forever.
  while (line->pending_output() > 0 && !line->hung_up()) {
    got += ReadAvailable(peer.get(), 1);
    line->Flush();
  }
  // An empty queue means that everything was written, not that it was read, so the remainder is
  // still in the socket. If nothing remains, the wanted size is 0 and the call returns at once.
  got += ReadAvailable(peer.get(), sent.size() - got.size());
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_EQ(got, sent);
  EXPECT_TRUE(line->CanSend());
}

TEST(StreamLine, InputQueueIsBoundedAndWaitsForTheUart) {
  auto [ours, peer] = SocketPair();
  auto line = LineOn(ours);
  const std::string flood(3 * StreamLine::kInputLimit, 'f');
  // The line is not reading yet and this runs on the same thread, so three times kInputLimit has
  // to fit into the socket's buffers. A larger limit could block here.
  WriteAll(peer.get(), flood);
  Pump(*line, [&] {
    std::vector<pollfd> fds;
    line->CollectWaits(fds);
    // The descriptor is still listed with no events requested, because poll reports a hang-up or
    // error even then.
    return fds.size() == 1 && fds[0].events == 0;  // full: no longer reading
  });
  std::string got;
  // Draining without Pump empties the queue and reads nothing new, so the size checked next is
  // exactly what the line had stored.
  while (const auto byte = line->Receive(0))
    got.push_back(static_cast<char>(byte->value));
  EXPECT_EQ(got.size(), StreamLine::kInputLimit);
  // The emptied queue lets the line ask for input again, and the remaining two thirds follow
  // without loss.
  got += ReceiveAll(*line, flood.size() - got.size());
  EXPECT_EQ(got, flood);
}

TEST(StreamLine, TelnetEscapesOutputAndRemovesNegotiation) {
  auto [ours, peer] = SocketPair();
  auto line = LineOn(ours, {.telnet = true});
  // The greeting is queued without any Send, so a flush alone puts it on the wire.
  line->Flush();
  const std::string greeting = "\xFF\xFB\x01\xFF\xFB\x03";
  EXPECT_EQ(ReadAvailable(peer.get(), greeting.size()), greeting);

  // The explicit length of 21 is needed because the text contains zero bytes. The literal is split
  // before b and c because they are hex digits and would otherwise be read as part of the escape
  // in front of them.
  WriteAll(peer.get(), std::string("a\xFF\xFF"
                                   "b\xFF\xFD\x00\xFF\xFA\x18\x00VT100\xFF\xF0"
                                   "c\r\n",
                                   21));
  EXPECT_EQ(ReceiveAll(*line, 4),
            "a\xFF"
            "bc\r");
  // The LF of the CR LF was taken together with its CR, so no second Enter follows.
  EXPECT_FALSE(line->Receive(0));
  line->Flush();
  EXPECT_EQ(ReadAvailable(peer.get(), 3), std::string("\xFF\xFB\x00", 3));  // WILL BINARY

  // The opposite direction doubles 255 as well, so 3 bytes from the door become 4 on the wire.
  SendAll(*line, "x\xFFy");
  EXPECT_EQ(ReadAvailable(peer.get(), 4), "x\xFF\xFFy");
}

TEST(StreamLine, TelnetCarriesEveryByteValueWhenEscaped) {
  auto [ours, peer] = SocketPair();
  auto line = LineOn(ours, {.telnet = true});
  line->Flush();
  // Takes the six greeting bytes out of the way, so that the last comparison sees just the door's
  // output.
  ReadAvailable(peer.get(), 6);
  std::string escaped;
  for (int b = 0; b < 256; ++b)
    Telnet::EncodeByte(static_cast<uint8_t>(b), escaped);
  WriteAll(peer.get(), escaped);
  // Escaping leaves 10 as it is, so a lone LF still becomes an Enter after the telnet decoding.
  EXPECT_EQ(ReceiveAll(*line, 256), Entered(AllByteValues()));
  SendAll(*line, AllByteValues());
  EXPECT_EQ(ReadAvailable(peer.get(), escaped.size()), escaped);
}

TEST(StreamLine, HostileTelnetInputStaysBounded) {
  auto [ours, peer] = SocketPair();
  auto line = LineOn(ours, {.telnet = true});
  // An endless subnegotiation and a storm of requests, then a word.
  std::string hostile = "\xFF\xFA\x18";
  hostile.append(100000, 'z');
  for (int i = 0; i < 5000; ++i)
    hostile += "\xFF\xFB\x18";  // WILL terminal type, each refused
  hostile += "\xFF\xFA";        // truncated at the end
  // The writer needs its own thread: the input may exceed what the socket holds, and WriteAll
  // would then block before the line got to read. The shutdown at its end gives the hang-up that
  // Pump waits for.
  std::thread writer([&, fd = peer.get()] {
    WriteAll(fd, hostile);
    shutdown(fd, SHUT_WR);
  });
  size_t received = 0;
  EXPECT_TRUE(Pump(*line, [&] {
    while (line->Receive(0))
      ++received;
    // The line's own answers share the output queue and may go beyond the limit that CanSend
    // applies to the door, so the bound has an allowance tied to the size of the input queue.
    EXPECT_LE(line->pending_output(), StreamLine::kOutputLimit + 3 * StreamLine::kInputLimit);
    return line->hung_up();
  }));
  writer.join();
  while (line->Receive(0))
    ++received;
  // Only the abandoned subnegotiation's tail came through as data.
  EXPECT_EQ(received, 100000 - Telnet::kMaxSubnegotiation);
}

TEST(StreamLine, EveryLineKindTakesCrLfCrNulAndABareLfAsOneEnter) {
  // Typed in two reads, the CR of a CR LF at the end of the first.
  const std::string first = std::string("one\r\ntwo\r\0three\nfour\r", 20);
  // A CR followed by another CR stands alone, so the ending "\r\r\n" counts as two Enters: the
  // first CR, then the CR LF.
  const std::string second = "\nfive\r\r\n";
  const std::string entered = "one\rtwo\rthree\rfour\rfive\r\r";
  struct Case {
    const char* name;
    LineOptions options;
  };
  for (const Case& c : {Case{"raw", {}}, Case{"telnet", {.telnet = true}}}) {
    auto [ours, peer] = SocketPair();
    auto line = LineOn(ours, c.options);
    WriteAll(peer.get(), first);
    std::string got = ReceiveAll(*line, 15);
    WriteAll(peer.get(), second);
    got += ReceiveAll(*line, entered.size() - got.size());
    EXPECT_EQ(got, entered) << c.name;
    // Nothing may be left over, which would be the case if the last LF counted as an Enter of its
    // own.
    EXPECT_FALSE(line->Receive(0)) << c.name;
  }
  Pty pty = OpenPty();
  auto terminal = StreamLine::OpenDevice(pty.slave_path, {}, nullptr);
  ASSERT_TRUE(terminal);
  WriteAll(pty.master.get(), first + second);
  EXPECT_EQ(ReceiveAll(*terminal, entered.size()), entered) << "terminal";
}

TEST(StreamLine, RepeatedTelnetRequestsAreAnsweredOnce) {
  auto [ours, peer] = SocketPair();
  auto line = LineOn(ours, {.telnet = true});
  line->Flush();
  ReadAvailable(peer.get(), 6);  // the greeting
  std::string requests;
  for (int i = 0; i < 1000; ++i)
    requests += "\xFF\xFD\x05\xFF\xFB\x05";  // DO and WILL status, refused
  WriteAll(peer.get(), requests + "x");
  // The x comes after all the requests, so once it is received they have all been decoded and
  // their answers queued.
  EXPECT_EQ(ReceiveAll(*line, 1), "x");
  line->Flush();
  EXPECT_EQ(ReadAvailable(peer.get(), 6), "\xFF\xFC\x05\xFF\xFE\x05");  // WONT, DONT
  pollfd more{peer.get(), POLLIN, 0};
  // A zero timeout is enough: the flush has already happened, so a further answer would be waiting
  // in the socket now.
  EXPECT_EQ(poll(&more, 1, 0), 0);
}

TEST(StreamLine, ACallerWhoDoesNotReadIsNotReadFromEither) {
  auto [ours, peer] = SocketPair();
  const int small = 4096;
  setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  auto line = LineOn(ours, {.telnet = true});
  // ECHO off and on again: each request changes the option, so each is
  // answered, and the caller reads none of the answers.
  std::string flips;
  for (int i = 0; i < 40000; ++i)
    flips += "\xFF\xFE\x01\xFF\xFD\x01";
  const int peer_fd = peer.get();
  const int flags = fcntl(peer_fd, F_GETFL);
  // The test plays both sides on one thread. A blocking write would hang as soon as the line stops
  // reading, which is the very state being looked for.
  fcntl(peer_fd, F_SETFL, flags | O_NONBLOCK);
  size_t written = 0;
  bool stopped_reading = false;
  int round = 0;
  for (; round < 2000 && !stopped_reading; ++round) {
    // A write may end in the middle of a request. `written` remembers the place, so the next round
    // continues the same byte stream.
    const ssize_t n = write(peer_fd, flips.data() + written, flips.size() - written);
    if (n > 0) written += static_cast<size_t>(n);
    // The string holds whole requests, so starting over at its beginning keeps the stream well
    // formed.
    if (written == flips.size()) written = 0;
    std::vector<pollfd> fds;
    line->Flush();
    line->CollectWaits(fds);
    ASSERT_EQ(fds.size(), 1u);
    EXPECT_LE(line->pending_output(), StreamLine::kOutputLimit + StreamLine::kInputLimit);
    // Without POLLIN in its wait, the line takes no more requests and so creates no more answers.
    // That is what bounds the queue here.
    stopped_reading = !(fds[0].events & POLLIN);
    if (poll(fds.data(), 1, 1) > 0) line->OnReady(fds[0]);
  }
  EXPECT_TRUE(stopped_reading) << round;
  EXPECT_FALSE(line->CanSend()) << round;
  EXPECT_FALSE(line->hung_up());
  peer.Reset();  // so that the line's last flush does not wait for a reader
}

TEST(StreamLine, AnAutoLineAsksTheTerminalBeforeTheDoorsFirstByte) {
  using testing_support::VtermScreen;
  struct Case {
    const char* name;
    VtermScreen::Charset terminal;
    bool answers;
    CallerCharset found;
  };
  for (const Case& c : {
           Case{"UTF-8 terminal", VtermScreen::Charset::kUtf8, true, CallerCharset::kUtf8},
           Case{"CP437 terminal", VtermScreen::Charset::kCp437, true, CallerCharset::kCp437},
           Case{"a terminal that never answers", VtermScreen::Charset::kCp437, false,
                CallerCharset::kCp437},
       }) {
    testing_support::ScopedTestMachine test_machine;
    Machine& machine = test_machine.machine();
    auto [ours, peer] = SocketPair();
    auto owned = LineOn(ours, {.telnet = true, .charset = CallerCharset::kAuto});
    StreamLine& line = *owned;
    machine.AttachLine(0, std::move(owned));
    const int64_t start = machine.Now();
    machine.Out(0x3F8, 0xC9);  // the door's first byte: a box corner
    line.Flush();
    const std::string greeting = "\xFF\xFB\x01\xFF\xFB\x03";
    // The door's byte is not among the bytes read: it is held back behind the greeting and the
    // probe until the charset is known.
    EXPECT_EQ(ReadAvailable(peer.get(), 13), greeting + CharsetCodec::kProbe) << c.name;
    EXPECT_EQ(line.Charset(), CallerCharset::kAuto) << c.name;
    // The emulated screen stands in for the caller's terminal. It is fed the probe to produce a
    // genuine answer, which the silent case then withholds.
    VtermScreen screen(25, 80, c.terminal);
    screen.Feed(CharsetCodec::kProbe);
    const std::string answer = screen.TakeReplies();
    if (c.answers) WriteAll(peer.get(), answer);
    // Idling advances the machine's time as well as the line's input, so this loop ends by an
    // answer or by the probe's timeout.
    for (int i = 0; i < 100 && line.Charset() == CallerCharset::kAuto; ++i)
      machine.Idle();
    EXPECT_EQ(line.Charset(), c.found) << c.name;
    EXPECT_LE(machine.Now() - start, CharsetCodec::kProbeTimeout) << c.name;
    if (!c.answers) {
      // Without an answer the line has to wait out the full probe time before it settles on CP437.
      EXPECT_GE(machine.Now() - start, CharsetCodec::kProbeTimeout) << c.name;
    }
    for (int i = 0; i < 10; ++i)
      machine.Idle();
    screen.Feed(ReadAvailable(peer.get(), 1));
    // Byte 0xC9 is U+2554 in CP437. It goes out as E2 95 94 to the UTF-8 terminal and as the
    // single byte C9 to the others, and both screens must show the same corner and no trace of the
    // probe.
    EXPECT_EQ(screen.RowText(0), "\u2554") << c.name;
    // The answer never reached the door.
    EXPECT_FALSE(machine.In(0x3F8 + kUartLineStatus) & kLsrDataReady) << c.name;
  }
}

TEST(StreamLine, TelnetWithUtf8EscapesOnlyWhatGoesOnTheWire) {
  auto [ours, peer] = SocketPair();
  auto line = LineOn(ours, {.telnet = true, .charset = CallerCharset::kUtf8});
  line->Flush();
  ReadAvailable(peer.get(), 6);
  // CP437 255 is a no-break space: two bytes of UTF-8, no 255 to double.
  SendAll(*line, "\xFF\xDB\xFF");
  EXPECT_EQ(ReadAvailable(peer.get(), 7), "\xC2\xA0\xE2\x96\x88\xC2\xA0");
  // A doubled 255 from the caller is a byte 255, which is no UTF-8; the
  // negotiation around it is still telnet's, é after it one key.
  WriteAll(peer.get(), std::string("a\xFF\xFF\xFF\xFD\x00\xC3\xA9\r\n", 10));
  // The ten bytes come down to four: a; the doubled 255 as a question mark; C3 A9 as 0x82, the
  // CP437 code of é; and CR LF as one CR. The request in the middle leaves nothing.
  EXPECT_EQ(ReceiveAll(*line, 4), "a?\x82\r");
  line->Flush();
  // Telnet's own bytes bypass the charset conversion; converted, the leading 255 would have gone
  // out as C2 A0.
  EXPECT_EQ(ReadAvailable(peer.get(), 3), std::string("\xFF\xFB\x00", 3));
  // Telnet's escaping of 255 still applies to a CP437 line.
  auto [cp437_ours, cp437_peer] = SocketPair();
  auto cp437 = LineOn(cp437_ours, {.telnet = true});
  SendAll(*cp437, "\xFF");
  // Six bytes of greeting come first, then the one 255 as two bytes.
  EXPECT_EQ(ReadAvailable(cp437_peer.get(), 8), "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFF");
}

TEST(StreamLine, BoxArtLooksTheSameOnAUtf8TerminalAsOnACp437One) {
  using testing_support::VtermScreen;
  // A display file's box in colour, shading, symbols and accented letters.
  const std::string art =
      "\x1b[2J\x1b[1;36m\xC9\xCD\xCD\xCD\xBB\r\n\xBA\x1b[33m\xB0\xB1\xB2\x1b[36m\xBA\r\n"
      "\xC8\xCD\xCD\xCD\xBC\x1b[0m \x9C\xE1\xF8 caf\x82 \xDB\xDC\xDF\xFE\r\n";
  // What the caller's terminal shows of the art sent through a line.
  auto shown = [&](const LineOptions& options, VtermScreen::Charset terminal) {
    auto [ours, peer] = SocketPair();
    auto line = LineOn(ours, options);
    SendAll(*line, art);
    // Destroying the line closes its socket, so the read with an unlimited size below ends at the
    // end of the stream instead of after a two-second wait.
    line.reset();  // the peer reads to the end
    auto screen = std::make_unique<VtermScreen>(25, 80, terminal);
    screen->Feed(ReadAvailable(peer.get(), SIZE_MAX));
    return screen;
  };
  const auto reference = shown({}, VtermScreen::Charset::kCp437);
  const auto utf8 = shown({.charset = CallerCharset::kUtf8}, VtermScreen::Charset::kUtf8);
  EXPECT_EQ(utf8->Dump(), reference->Dump());
  // Two equal screens could both be wrong, so the reference is pinned to known text: C9 CD CD CD
  // BB is the top edge of the box.
  EXPECT_EQ(reference->RowText(0), "\u2554\u2550\u2550\u2550\u2557");
  // The art fills three rows; the fourth checks that nothing spilled past them. Cells are compared
  // one by one so that a failure names the row and column.
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 80; ++col) {
      const auto a = utf8->At(row, col);
      const auto b = reference->At(row, col);
      EXPECT_EQ(a.text, b.text) << row << "," << col;
      EXPECT_EQ(a.pc_fg, b.pc_fg) << row << "," << col;
      EXPECT_EQ(a.pc_bg, b.pc_bg) << row << "," << col;
    }
  }
}

TEST(StreamLine, DeviceThatCannotBeOpenedSaysWhy) {
  std::string error;
  // A failed open gives back no line and puts a message naming the path into `error`.
  EXPECT_FALSE(StreamLine::OpenDevice("/nonexistent/ttyS9", {}, &error));
  EXPECT_NE(error.find("/nonexistent/ttyS9"), std::string::npos);
}

}  // namespace
}  // namespace platform
