// Bytes through the rings: writing, reading, far memory, the ring sizes and
// their split, flushing, finding a byte; and the status codes of every entry.
#include <functional>

#include "tests/drivers/serial_fixture.h"

namespace serial_test {
namespace {

std::string AllByteValues() {
  std::string bytes;
  for (int b = 0; b < 256; ++b)
    bytes.push_back(static_cast<char>(b));
  return bytes;
}

std::string Pattern(size_t n, int seed = 0) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    s.push_back(static_cast<char>((i * 7 + static_cast<size_t>(seed)) % 251));
  return s;
}

TEST_F(SerialTest, EveryByteValueGoesOutUnchanged) {
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Write(AllByteValues()), 0);
  EXPECT_EQ(line().sent(), AllByteValues());
  EXPECT_EQ(Pending(), 0);
}

TEST_F(SerialTest, EveryByteValueComesInUnchanged) {
  ASSERT_EQ(Open(), 0);
  line().Type(AllByteValues());
  RunTicks(1);
  EXPECT_EQ(RxCount(), 256);
  EXPECT_EQ(Read(300), AllByteValues());
  EXPECT_EQ(RxCount(), 0);
}

TEST_F(SerialTest, TransmitRingCapacity) {
  struct CapacityCase {
    const char* name;
    size_t already_pending;
    size_t length;
    int16_t status;
    int16_t pending_after;
  };
  const CapacityCase cases[] = {
      {"8191 bytes into the empty ring", 0, 8191, 0, 8191},
      {"8192 bytes into the empty ring", 0, 8192, -8, 0},
      {"4095 bytes with 4096 pending", 4096, 4095, 0, 8191},
      {"4096 bytes with 4096 pending", 4096, 4096, -8, 4096},
      {"one byte into a full ring", 8191, 1, -8, 8191},
      {"an empty text into a full ring", 8191, 0, 0, 8191},
      {"70000 bytes, beyond any 16-bit length", 0, 70000, -8, 0},
  };
  for (const CapacityCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reboot();
    ASSERT_EQ(Open(), 0);
    HoldTransmitter();
    if (c.already_pending) {
      ASSERT_EQ(Write(std::string(c.already_pending, 'a')), 0);
    }
    EXPECT_EQ(Write(Pattern(c.length)), c.status);
    EXPECT_EQ(Pending(), c.pending_after);
    EXPECT_EQ(line().sent(), "");
    // Once CTS rises, exactly what was queued goes out.
    line().SetCts(true);
    RunTicks(1);
    std::string expected(c.already_pending, 'a');
    if (c.status == 0) expected += Pattern(c.length);
    EXPECT_EQ(line().TakeSent(), expected);
  }
}

TEST_F(SerialTest, RingsWrapAround) {
  ASSERT_EQ(Open(), 0);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    HoldTransmitter();
    const std::string out = Pattern(5000, round);
    ASSERT_EQ(Write(out), 0);
    line().SetCts(true);
    RunTicks(1);
    EXPECT_EQ(line().TakeSent(), out);
    const std::string in = Pattern(5000, round + 10);
    line().Type(in);
    RunTicks(1);
    EXPECT_EQ(Read(8191), in);
  }
}

TEST_F(SerialTest, FullReceiveRingDropsAndCountsOverruns) {
  ASSERT_EQ(Open(), 0);
  const std::string in = Pattern(8191 + 5);
  line().Type(in);
  RunTicks(1);
  EXPECT_EQ(RxCount(), 8191);
  int16_t port = 1, breaks = -1, framing = -1, parity = -1, overruns = -1, status = 99;
  drivers::ComErrorCounts(port, breaks, framing, parity, overruns, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(overruns, 5);
  EXPECT_EQ(breaks, 0);
  EXPECT_EQ(Read(8191), in.substr(0, 8191)) << "the oldest bytes are kept";
  // There is room again.
  line().Type("more");
  RunTicks(1);
  EXPECT_EQ(Read(10), "more");
}

TEST_F(SerialTest, ReadTakesAtMostTheBufferLength) {
  struct ReadCase {
    const char* name;
    const char* waiting;
    size_t buffer;
    const char* read;
    int16_t left;
  };
  const ReadCase cases[] = {
      {"empty buffer", "abc", 0, "", 3},
      {"one-character buffer", "abc", 1, "a", 2},
      {"nothing waiting", "", 5, "", 0},
      {"buffer longer than what waits", "abc", 8, "abc", 0},
      {"buffer as long as what waits", "abc", 3, "abc", 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(), 0);
    line().Type(c.waiting);
    RunTicks(1);
    std::string buffer(c.buffer, '#');
    int16_t port = 1, count = -1, status = 99;
    drivers::ComRead(port, buffer, count, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, static_cast<int16_t>(std::string(c.read).size()));
    EXPECT_EQ(buffer.size(), c.buffer) << "the length never changes";
    EXPECT_EQ(buffer.substr(0, static_cast<size_t>(count)), c.read);
    EXPECT_EQ(buffer.substr(static_cast<size_t>(count)), std::string(c.buffer - count, '#'));
    EXPECT_EQ(RxCount(), c.left);
    ASSERT_EQ(Close(), 0);
  }
}

TEST_F(SerialTest, ReadOneAtATimeKeepsOrder) {
  ASSERT_EQ(Open(), 0);
  line().Type("hello");
  RunTicks(1);
  std::string got;
  while (RxCount() > 0)
    got += Read(1);
  EXPECT_EQ(got, "hello");
}

TEST_F(SerialTest, FarReadAndWriteUseMachineMemory) {
  ASSERT_EQ(Open(), 0);
  const std::string text = "far away";
  machine().WriteMemory(FarPtr{0x2000, 0x0100}, reinterpret_cast<const uint8_t*>(text.data()),
                        text.size());
  int16_t port = 1, segment = 0x2000, offset = 0x0100, length = 8, status = 99;
  drivers::ComWriteFar(port, segment, offset, length, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(line().TakeSent(), text);

  // The offset wraps within the segment.
  line().Type("wrapped!");
  RunTicks(1);
  int16_t maximum = 6, count = -1;
  segment = 0x3000;
  offset = static_cast<int16_t>(0xFFFD);
  drivers::ComReadFar(port, maximum, segment, offset, count, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(machine().PeekByte(FarPtr{0x3000, 0xFFFD}), 'w');
  EXPECT_EQ(machine().PeekByte(FarPtr{0x3000, 0xFFFF}), 'a');
  EXPECT_EQ(machine().PeekByte(FarPtr{0x3000, 0x0000}), 'p');
  EXPECT_EQ(machine().PeekByte(FarPtr{0x3000, 0x0002}), 'e');
  EXPECT_EQ(RxCount(), 2);

  // A length or maximum above 32767 is a large unsigned number.
  maximum = -1;
  segment = 0x3000;
  offset = 0x0010;
  drivers::ComReadFar(port, maximum, segment, offset, count, status);
  EXPECT_EQ(count, 2);
  length = -1;
  drivers::ComWriteFar(port, segment, offset, length, status);
  EXPECT_EQ(status, -8);
  length = 0;
  drivers::ComWriteFar(port, segment, offset, length, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(line().sent(), "");
}

TEST_F(SerialTest, FindBytePositionFromTheOldest) {
  ASSERT_EQ(Open(), 0);
  // Move the ring's tail near its end so the search wraps.
  line().Type(std::string(8000, 'z'));
  RunTicks(1);
  ASSERT_EQ(Read(8000).size(), 8000u);
  line().Type(std::string(300, 'a') + "\r" + "b\r");
  RunTicks(1);
  struct FindCase {
    int16_t code;
    int16_t position;
  };
  const FindCase cases[] = {{'a', 1}, {'\r', 301}, {'b', 302}, {'q', 0}, {0x100 + 'b', 302}};
  for (const FindCase& c : cases) {
    int16_t port = 1, code = c.code, position = -1, status = 99;
    drivers::ComFindByte(port, code, position, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(position, c.position) << c.code;
  }
  EXPECT_EQ(RxCount(), 303) << "the ring is not changed";
}

TEST_F(SerialTest, FlushEmptiesOneRing) {
  ASSERT_EQ(Open(), 0);
  HoldTransmitter();
  ASSERT_EQ(Write("queued"), 0);
  line().Type("typed");
  RunTicks(1);
  int16_t port = 1, status = 99;
  drivers::ComFlushTx(port, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Pending(), 0);
  EXPECT_EQ(RxCount(), 5);
  drivers::ComFlushRx(port, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(RxCount(), 0);
  line().SetCts(true);
  RunTicks(2);
  EXPECT_EQ(line().sent(), "");
  ASSERT_EQ(Write("after"), 0);
  EXPECT_EQ(line().sent(), "after");
}

TEST_F(SerialTest, SplitBuffersBounds) {
  // After the first open each ring holds 8191 bytes: 16382 in all.
  struct SplitCase {
    int16_t receive;
    int16_t status;
  };
  const SplitCase cases[] = {
      {127, -19}, {128, 0}, {16254, 0}, {16255, -19}, {16382, -19}, {-128, -19}, {0, -19},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.receive);
    Reboot();
    ASSERT_EQ(Open(), 0);
    int16_t port = 1, receive = c.receive, status = 99;
    drivers::ComSplitBuffers(port, receive, status);
    EXPECT_EQ(status, c.status);
    const size_t rx = c.status == 0 ? static_cast<size_t>(c.receive) : 8191;
    const size_t tx = 16382 - rx;
    HoldTransmitter();
    EXPECT_EQ(Write(std::string(tx + 1, 't')), -8);
    EXPECT_EQ(Write(std::string(tx, 't')), 0);
    line().Type(Pattern(rx + 3));
    RunTicks(1);
    EXPECT_EQ(RxCount(), static_cast<int16_t>(rx));
    EXPECT_EQ(Read(rx), Pattern(rx));
    int16_t cts_off = 1;
    drivers::ComCtsOff(cts_off, status);
    line().SetCts(true);
    RunTicks(1);
    EXPECT_EQ(line().TakeSent(), std::string(tx, 't'));
  }
}

TEST_F(SerialTest, SplitBuffersEmptiesBothRings) {
  ASSERT_EQ(Open(), 0);
  HoldTransmitter();
  ASSERT_EQ(Write("queued"), 0);
  line().Type("typed");
  RunTicks(1);
  int16_t port = 1, receive = 1000, status = 99;
  drivers::ComSplitBuffers(port, receive, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Pending(), 0);
  EXPECT_EQ(RxCount(), 0);
}

TEST_F(SerialTest, SplitBuffersWithoutRingsIsOutOfBounds) {
  int16_t port = 1, receive = 1000, status = 99;
  drivers::ComSplitBuffers(port, receive, status);
  EXPECT_EQ(status, -19);
  port = 0;
  drivers::ComSplitBuffers(port, receive, status);
  EXPECT_EQ(status, -1);
}

TEST_F(SerialTest, EachInstallationGivesUpOneByte) {
  ASSERT_EQ(Open(), 0);
  HoldTransmitter();
  EXPECT_EQ(Write(std::string(8192, 'x')), -8);
  EXPECT_EQ(Write(std::string(8191, 'x')), 0);
  ASSERT_EQ(Close(), 0);
  // Open again: the vector is still saved, the size stays.
  int16_t port = 1, baud = 9600, parity = 0, stop = 1, data = 8, status = 99;
  drivers::ComOpen(port, baud, parity, stop, data, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Write(std::string(8192, 'x')), -8);
  EXPECT_EQ(Write(std::string(8191, 'x')), 0);
  ASSERT_EQ(Close(), 0);
  // After ComRemove the next open installs again and gives up another.
  drivers::ComRemove();
  drivers::ComOpen(port, baud, parity, stop, data, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Write(std::string(8191, 'x')), -8);
  EXPECT_EQ(Write(std::string(8190, 'x')), 0);
  ASSERT_EQ(Close(), 0);
  // ComSetBuffers gives the default layout back.
  drivers::ComSetBuffers(port, status);
  drivers::ComOpen(port, baud, parity, stop, data, status);
  EXPECT_EQ(Write(std::string(8193, 'x')), -8);
  EXPECT_EQ(Write(std::string(8192, 'x')), 0);
}

TEST_F(SerialTest, PortsHaveRingsOfTheirOwn) {
  auto& line2 = testing_support::AttachScriptedLine(machine(), 1);
  ASSERT_EQ(Open(1), 0);
  ASSERT_EQ(Open(2), 0);
  line().Type("one");
  line2.Type("two");
  RunTicks(1);
  ASSERT_EQ(Write("to one", 1), 0);
  ASSERT_EQ(Write("to two", 2), 0);
  EXPECT_EQ(Read(10, 1), "one");
  EXPECT_EQ(Read(10, 2), "two");
  EXPECT_EQ(line().sent(), "to one");
  EXPECT_EQ(line2.sent(), "to two");
}

// Each entry called with the port given; its status.
using Entry = std::function<int16_t(int16_t)>;

struct EntryCase {
  const char* name;
  Entry call;
};

// An entry as a call with the port, its other arguments made up by `f`;
// the status starts at 99, so a call that leaves it alone shows.
template <typename F>
Entry StatusOf(F f) {
  return [f](int16_t port) {
    int16_t status = 99;
    f(port, status);
    return status;
  };
}

std::vector<EntryCase> EntriesThatNeedAnOpenPort() {
  using namespace drivers;
  return {
      {"ComRead", StatusOf([](int16_t& p, int16_t& s) {
         std::string b(1, ' ');
         int16_t c = 0;
         ComRead(p, b, c, s);
       })},
      {"ComWrite", StatusOf([](int16_t& p, int16_t& s) {
         std::string t = "x";
         ComWrite(p, t, s);
       })},
      {"ComRxCount", StatusOf([](int16_t& p, int16_t& s) {
         int16_t c = 0;
         ComRxCount(p, c, s);
       })},
      {"ComTxStatus", StatusOf([](int16_t& p, int16_t& s) {
         int16_t a = 0, b = 0;
         ComTxStatus(p, a, b, s);
       })},
      {"ComModemBits", StatusOf([](int16_t& p, int16_t& s) {
         int16_t b[8] = {};
         ComModemBits(p, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], s);
       })},
      {"ComGetLine", StatusOf([](int16_t& p, int16_t& s) {
         int16_t a = 0, b = 0, c = 0, d = 0;
         ComGetLine(p, a, b, c, d, s);
       })},
      {"ComReadFar", StatusOf([](int16_t& p, int16_t& s) {
         int16_t m = 1, seg = 0x2000, off = 0, c = 0;
         ComReadFar(p, m, seg, off, c, s);
       })},
      {"ComWriteFar", StatusOf([](int16_t& p, int16_t& s) {
         int16_t seg = 0x2000, off = 0, len = 1;
         ComWriteFar(p, seg, off, len, s);
       })},
      {"ComFlushTx", StatusOf([](int16_t& p, int16_t& s) { ComFlushTx(p, s); })},
      {"ComFlushRx", StatusOf([](int16_t& p, int16_t& s) { ComFlushRx(p, s); })},
      {"ComLineBits", StatusOf([](int16_t& p, int16_t& s) {
         int16_t b[8] = {};
         ComLineBits(p, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], s);
       })},
      {"ComStatusBytes", StatusOf([](int16_t& p, int16_t& s) {
         int16_t a = 0, b = 0;
         ComStatusBytes(p, a, b, s);
       })},
      {"ComErrorCounts", StatusOf([](int16_t& p, int16_t& s) {
         int16_t a = 0, b = 0, c = 0, d = 0;
         ComErrorCounts(p, a, b, c, d, s);
       })},
      {"ComHold", StatusOf([](int16_t& p, int16_t& s) { ComHold(p, s); })},
      {"ComRelease", StatusOf([](int16_t& p, int16_t& s) { ComRelease(p, s); })},
      {"ComPacingTicks", StatusOf([](int16_t& p, int16_t& s) {
         int16_t v = 0;
         ComPacingTicks(p, v, s);
       })},
      {"ComPacingValue", StatusOf([](int16_t& p, int16_t& s) {
         int16_t v = 0;
         ComPacingValue(p, v, s);
       })},
      {"ComFindByte", StatusOf([](int16_t& p, int16_t& s) {
         int16_t c = 'a', pos = 0;
         ComFindByte(p, c, pos, s);
       })},
  };
}

std::vector<EntryCase> EntriesThatWorkOnAClosedPort() {
  using namespace drivers;
  return {
      {"ComHoldState", StatusOf([](int16_t& p, int16_t& s) {
         int16_t h = 0;
         ComHoldState(p, h, s);
       })},
      {"ComSetPacingTicks", StatusOf([](int16_t& p, int16_t& s) {
         int16_t v = 3;
         ComSetPacingTicks(p, v, s);
       })},
      {"ComSetPacingTenths", StatusOf([](int16_t& p, int16_t& s) {
         int16_t v = 3;
         ComSetPacingTenths(p, v, s);
       })},
      {"ComCtsOn", StatusOf([](int16_t& p, int16_t& s) { ComCtsOn(p, s); })},
      {"ComCtsOff", StatusOf([](int16_t& p, int16_t& s) { ComCtsOff(p, s); })},
      {"ComSetBuffers", StatusOf([](int16_t& p, int16_t& s) { ComSetBuffers(p, s); })},
      {"ComClose", StatusOf([](int16_t& p, int16_t& s) { ComClose(p, s); })},
  };
}

TEST_F(SerialTest, EntriesCheckThePortNumberFirst) {
  auto all = EntriesThatNeedAnOpenPort();
  for (auto& e : EntriesThatWorkOnAClosedPort())
    all.push_back(e);
  for (const EntryCase& e : all) {
    for (const int16_t port : {0, 3, -1, 257})
      EXPECT_EQ(e.call(port), -1) << e.name << " " << port;
  }
}

TEST_F(SerialTest, EntriesThatNeedAnOpenPortSayNotOpen) {
  for (const EntryCase& e : EntriesThatNeedAnOpenPort()) {
    EXPECT_EQ(e.call(1), -7) << e.name << " before any open";
    EXPECT_EQ(e.call(2), -7) << e.name << " on COM2";
  }
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Close(), 0);
  for (const EntryCase& e : EntriesThatNeedAnOpenPort())
    EXPECT_EQ(e.call(1), -7) << e.name << " after close";
}

TEST_F(SerialTest, EntriesThatWorkOnAClosedPortSucceed) {
  for (const EntryCase& e : EntriesThatWorkOnAClosedPort())
    EXPECT_EQ(e.call(1), 0) << e.name;
}

TEST_F(SerialTest, StatusIsWrittenOnEveryCall) {
  ASSERT_EQ(Open(), 0);
  for (const EntryCase& e : EntriesThatNeedAnOpenPort())
    EXPECT_EQ(e.call(1), 0) << e.name;
}

TEST_F(SerialTest, BiosPortsAreTheFourWords) {
  testing_support::AttachScriptedLine(machine(), 1);
  machine().PokeWord(FarPtr{0x0040, 0x0004}, 0x3E8);
  int16_t com1 = 0, com2 = 0, com3 = 0, com4 = -1;
  drivers::ComBiosPorts(com1, com2, com3, com4);
  EXPECT_EQ(com1, 0x3F8);
  EXPECT_EQ(com2, 0x2F8);
  EXPECT_EQ(com3, 0x3E8);
  EXPECT_EQ(com4, 0);
  machine().AttachLine(1, nullptr);
  drivers::ComBiosPorts(com1, com2, com3, com4);
  EXPECT_EQ(com2, 0);
}

}  // namespace
}  // namespace serial_test
