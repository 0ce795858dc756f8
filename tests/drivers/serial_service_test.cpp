// The interrupt side: service passes from the UART's interrupt, from writes
// and from the timer tick; modem and line status; error counts; holding,
// pacing and the CTS handshake; the watchdog.
#include <algorithm>

#include "tests/drivers/serial_fixture.h"

namespace serial_test {
namespace {

struct Bits {
  int16_t b[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // b7 first
};

// The bits of port 1 as ComModemBits or ComLineBits give them.
Bits ReadBits(decltype(&drivers::ComModemBits) entry) {
  Bits bits;
  int16_t port = 1, status = 99;
  entry(port, bits.b[0], bits.b[1], bits.b[2], bits.b[3], bits.b[4], bits.b[5], bits.b[6],
        bits.b[7], status);
  EXPECT_EQ(status, 0);
  return bits;
}

Bits ModemBits() {
  return ReadBits(&drivers::ComModemBits);
}

Bits LineBits() {
  return ReadBits(&drivers::ComLineBits);
}

int16_t Carrier() {
  return ModemBits().b[0];
}

struct Counts {
  int16_t breaks = -1, framing = -1, parity = -1, overruns = -1;
};

Counts ErrorCounts() {
  Counts c;
  int16_t port = 1, status = 99;
  drivers::ComErrorCounts(port, c.breaks, c.framing, c.parity, c.overruns, status);
  EXPECT_EQ(status, 0);
  return c;
}

void MaskCom1Irq(platform::Machine& m) {
  m.Out(0x21, m.In(0x21) | 0x10);
}

TEST_F(SerialTest, CarrierBitFollowsDcd) {
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Carrier(), 1);
  line().SetCarrier(false);
  machine().RunEvents();
  Bits bits = ModemBits();
  EXPECT_EQ(bits.b[0], 0) << "DCD";
  EXPECT_EQ(bits.b[4], 1) << "DCD changed";
  line().SetCarrier(true);
  machine().RunEvents();
  EXPECT_EQ(Carrier(), 1);
  // A drop at a later moment is seen as soon as the machine gets there.
  line().DropCarrierAt(machine().Now() + 500000);
  RunTicks(9);
  EXPECT_EQ(Carrier(), 1);
  RunTicks(1);
  EXPECT_EQ(Carrier(), 0);
}

TEST_F(SerialTest, ModemBitsInOrder) {
  struct ModemCase {
    const char* name;
    std::function<void(testing_support::ScriptedLine&)> change;
    int64_t ticks;  // 0: the modem status interrupt serves it
    Bits expected;  // b7 DCD, RI, DSR, CTS, DCD changed, RI ended, DSR changed, CTS changed
  };
  const ModemCase cases[] = {
      {"DSR drops", [](auto& l) { l.SetDsr(false); }, 0, {{1, 0, 0, 1, 0, 0, 1, 0}}},
      {"CTS drops", [](auto& l) { l.SetCts(false); }, 0, {{1, 0, 1, 0, 0, 0, 0, 1}}},
      {"carrier drops", [](auto& l) { l.SetCarrier(false); }, 0, {{0, 0, 1, 1, 1, 0, 0, 0}}},
      // A rising ring raises no interrupt on an 8250: the watchdog sees it.
      {"ring", [](auto& l) { l.SetRing(true); }, 2, {{1, 1, 1, 1, 0, 0, 0, 0}}},
  };
  for (const ModemCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reboot();
    ASSERT_EQ(Open(), 0);
    c.change(line());
    machine().RunEvents();
    RunTicks(c.ticks);
    const Bits bits = ModemBits();
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(bits.b[i], c.expected.b[i]) << "b" << 7 - i;
  }
  // The trailing edge of a ring.
  Reboot();
  ASSERT_EQ(Open(), 0);
  line().SetRing(true);
  machine().RunEvents();
  line().SetRing(false);
  machine().RunEvents();
  const Bits bits = ModemBits();
  EXPECT_EQ(bits.b[1], 0);
  EXPECT_EQ(bits.b[5], 1) << "ring ended";
  int16_t port = 1, line_status = -1, modem_status = -1, status = 99;
  drivers::ComStatusBytes(port, line_status, modem_status, status);
  EXPECT_EQ(modem_status, 0xB4);
}

TEST_F(SerialTest, ModemStatusIsNotReadAgainForTheCall) {
  ASSERT_EQ(Open(), 0);
  MaskCom1Irq(machine());
  const int64_t tick = Ticks();
  line().SetCarrier(false);
  EXPECT_EQ(Carrier(), 1) << "only a service pass refreshes it";
  RunTicks(2);
  EXPECT_EQ(Carrier(), 0) << "the watchdog did, within two ticks";
  EXPECT_LE(Ticks() - tick, 2);
}

TEST_F(SerialTest, WatchdogServesAPortWhoseInterruptsAreLost) {
  // Whatever the phase of the arrival, the byte is in the ring within two
  // ticks.
  for (const int64_t delay : {1000, 30000, 54000, 80000}) {
    SCOPED_TRACE(delay);
    Reboot();
    ASSERT_EQ(Open(), 0);
    RunTicks(3);
    MaskCom1Irq(machine());
    const int64_t at = machine().Now() + delay;
    line().TypeAt(at, "x");
    const int64_t arrival_tick = TickAt(at);
    while (RxCount() == 0)
      machine().Idle();
    EXPECT_LE(Ticks() - arrival_tick, 2);
    EXPECT_EQ(Read(1), "x");
  }
}

TEST_F(SerialTest, AnIdlePortLetsTheHostSleepThroughTicks) {
  ASSERT_EQ(Open(), 0);
  RunTicks(3);
  // Once the watchdog has served the port, one wait passes several ticks.
  int64_t longest = 0;
  for (int i = 0; i < 4; ++i) {
    const int64_t before = Ticks();
    machine().Idle();
    longest = std::max(longest, Ticks() - before);
  }
  EXPECT_GT(longest, 1);
  // Queued bytes that cannot go bring the ticks back, one wait each.
  HoldTransmitter();
  ASSERT_EQ(Write("a"), 0);
  for (int i = 0; i < 4; ++i) {
    const int64_t before = Ticks();
    machine().Idle();
    EXPECT_LE(Ticks() - before, 1);
  }
}

TEST_F(SerialTest, LineErrorsAreCountedAndCleared) {
  ASSERT_EQ(Open(), 0);
  line().TypeWithErrors('f', platform::kLineFramingError);
  line().TypeWithErrors('p', platform::kLineParityError);
  line().TypeWithErrors('P', platform::kLineParityError);
  line().TypeWithErrors('o', platform::kLineOverrun);
  line().TypeWithErrors('x', platform::kLineFramingError | platform::kLineParityError);
  machine().RunEvents();
  EXPECT_EQ(Read(10), "fpPox") << "the bytes are kept";
  const Counts c = ErrorCounts();
  EXPECT_EQ(c.framing, 2);
  EXPECT_EQ(c.parity, 3);
  EXPECT_EQ(c.overruns, 1);
  EXPECT_EQ(c.breaks, 0);
  const Counts again = ErrorCounts();
  EXPECT_EQ(again.framing, 0);
  EXPECT_EQ(again.parity, 0);
  EXPECT_EQ(again.overruns, 0);
}

TEST_F(SerialTest, LineBitsShowTheLastStatusRead) {
  ASSERT_EQ(Open(), 0);
  line().TypeWithErrors('f', platform::kLineFramingError);
  machine().RunEvents();
  const Bits bits = LineBits();
  // FIFO error, transmitter empty, holding empty, break, framing, parity,
  // overrun, data ready.
  const int16_t expected[8] = {0, 1, 1, 0, 1, 0, 0, 1};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(bits.b[i], expected[i]) << "b" << 7 - i;
  int16_t port = 1, line_status = -1, modem_status = -1, status = 99;
  drivers::ComStatusBytes(port, line_status, modem_status, status);
  EXPECT_EQ(line_status, 0x69);
  EXPECT_EQ(modem_status, 0xB0);
}

TEST_F(SerialTest, BreakIsCountedAtMostOnceEveryThreeTicks) {
  ASSERT_EQ(Open(), 0);
  const int64_t open_tick = Ticks();
  // The caller holds a break for fourteen ticks: the UART reports it anew
  // after every tick.
  for (int64_t k = 1; k <= 14; ++k)
    line().SendBreak(platform::Timer::TickTime(open_tick + k) + 1000);
  RunTicks(15);
  EXPECT_EQ(ErrorCounts().breaks, 4) << "at ticks 3, 6, 9 and 12 after the open";
  EXPECT_EQ(RxCount(), 14) << "each break brings a 0 byte";
}

TEST_F(SerialTest, BreakAfterAQuietSpellIsCountedAtOnce) {
  ASSERT_EQ(Open(), 0);
  RunTicks(5);
  line().SendBreak();
  machine().RunEvents();
  EXPECT_EQ(ErrorCounts().breaks, 1);
  // Another error without a break starts the three ticks again.
  RunTicks(5);
  line().TypeWithErrors('f', platform::kLineFramingError);
  machine().RunEvents();
  line().SendBreak();
  machine().RunEvents();
  EXPECT_EQ(ErrorCounts().breaks, 0);
}

TEST_F(SerialTest, WriteStartsAtOnceAndInterruptsCarryTheRest) {
  ASSERT_EQ(Open(1, 9600), 0);
  machine().uart(0).EmulateLineSpeed(true);
  line().RecordSendTimes(&machine());
  const int64_t start = machine().Now();
  ASSERT_EQ(Write("hello"), 0);
  ASSERT_EQ(line().sent().size(), 0u) << "the first byte is on the wire";
  while (Pending() > 0 || line().sent().size() < 5)
    machine().Idle();
  EXPECT_EQ(line().sent(), "hello");
  // 10 bits a character at 9600 bit/s, back to back.
  const auto& times = line().send_times();
  ASSERT_EQ(times.size(), 5u);
  for (size_t i = 0; i < times.size(); ++i)
    EXPECT_NEAR(static_cast<double>(times[i] - start), 1042.0 * static_cast<double>(i + 1), 2.0);
}

TEST_F(SerialTest, TxStatusCountsSentBytesSinceTheLastCall) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Write("0123456789"), 0);
  int16_t port = 1, sent = -1, pending = -1, status = 99;
  drivers::ComTxStatus(port, sent, pending, status);
  EXPECT_EQ(sent, 10);
  EXPECT_EQ(pending, 0);
  drivers::ComTxStatus(port, sent, pending, status);
  EXPECT_EQ(sent, 0);
}

TEST_F(SerialTest, PacingOfTwoTicksSendsEverySecondTick) {
  ASSERT_EQ(Open(), 0);
  int16_t port = 1, value = 2, status = 99;
  drivers::ComSetPacingTicks(port, value, status);
  ASSERT_EQ(status, 0);
  line().RecordSendTimes(&machine());
  RunTicks(1);
  const int64_t first = Ticks();
  ASSERT_EQ(Write("ABCDE"), 0);
  RunTicks(12);
  EXPECT_EQ(line().sent(), "ABCDE");
  const auto& times = line().send_times();
  ASSERT_EQ(times.size(), 5u);
  for (size_t i = 0; i < times.size(); ++i)
    EXPECT_EQ(TickAt(times[i]), first + 2 * static_cast<int64_t>(i)) << i;
}

TEST_F(SerialTest, PacingSetBeforeOpenIsClearedByTheOpen) {
  int16_t port = 1, value = 5, status = 99;
  drivers::ComSetPacingTicks(port, value, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(Open(), 0);
  drivers::ComPacingTicks(port, value, status);
  EXPECT_EQ(value, 0);
  drivers::ComPacingValue(port, value, status);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(Write("ABC"), 0);
  EXPECT_EQ(line().sent(), "ABC");
}

TEST_F(SerialTest, ReopenDoesNotWaitOutAnOldPacingCountdown) {
  ASSERT_EQ(Open(), 0);
  int16_t port = 1, value = 255, status = 99;
  drivers::ComSetPacingTenths(port, value, status);
  ASSERT_EQ(Write("AB"), 0);
  EXPECT_EQ(line().TakeSent(), "A");
  ASSERT_EQ(Close(), 0);
  int16_t baud = 9600, parity = 0, stop = 1, data = 8;
  drivers::ComOpen(port, baud, parity, stop, data, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(Write("C"), 0);
  EXPECT_EQ(line().sent(), "C");
}

TEST_F(SerialTest, PacingFigures) {
  struct PacingCase {
    bool tenths;
    int16_t value;
    int16_t ticks;
    int16_t stored;
  };
  const PacingCase cases[] = {
      {true, 1, 2, 1},      {true, 10, 18, 10},   {true, 255, 464, 255}, {true, 0, 0, 0},
      {true, 256, 0, 0},    {true, -1, 464, 255}, {true, 3, 5, 3},       {false, 7, 7, 7},
      {false, 300, 44, 44}, {false, 0, 0, 0},
  };
  ASSERT_EQ(Open(), 0);
  for (const PacingCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tenths << " " << c.value);
    int16_t port = 1, value = c.value, status = 99;
    if (c.tenths) {
      drivers::ComSetPacingTenths(port, value, status);
    } else {
      drivers::ComSetPacingTicks(port, value, status);
    }
    EXPECT_EQ(status, 0);
    int16_t ticks = -1, stored = -1;
    drivers::ComPacingTicks(port, ticks, status);
    drivers::ComPacingValue(port, stored, status);
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(stored, c.stored);
  }
}

TEST_F(SerialTest, CtsHandshakeHoldsBytesAndRetriesEveryTick) {
  // CTS rises just after tick k; the byte leaves at tick k + 1, whatever
  // the phase of the two-tick watchdog.
  for (const int64_t k : {6, 7}) {
    SCOPED_TRACE(k);
    Reboot();
    ASSERT_EQ(Open(), 0);
    HoldTransmitter();
    MaskCom1Irq(machine());  // only the tick sees CTS
    line().RecordSendTimes(&machine());
    const int64_t open_tick = Ticks();
    ASSERT_EQ(Write("HI"), 0);
    RunTicks(4);
    EXPECT_EQ(Pending(), 2) << "queued bytes stay queued";
    EXPECT_EQ(line().sent(), "");
    line().SetCts(true, platform::Timer::TickTime(open_tick + k) + 1000);
    RunToTick(open_tick + k + 3);
    EXPECT_EQ(line().sent(), "HI");
    ASSERT_FALSE(line().send_times().empty());
    EXPECT_EQ(TickAt(line().send_times().front()), open_tick + k + 1);
  }
}

TEST_F(SerialTest, CtsHandshakeOffIgnoresCts) {
  ASSERT_EQ(Open(), 0);
  line().SetCts(false);
  machine().RunEvents();
  ASSERT_EQ(Write("go"), 0);
  EXPECT_EQ(line().sent(), "go");
}

TEST_F(SerialTest, HeldPortSendsNothingOnItsOwn) {
  ASSERT_EQ(Open(), 0);
  int16_t port = 1, status = 99, held = -1;
  drivers::ComHold(port, status);
  ASSERT_EQ(status, 0);
  drivers::ComHoldState(port, held, status);
  EXPECT_EQ(held, 1);
  ASSERT_EQ(Write("abc"), 0);
  RunTicks(5);
  EXPECT_EQ(line().sent(), "") << "neither the write nor the watchdog starts it";
  EXPECT_EQ(Pending(), 3);
  const int64_t released = Ticks();
  line().RecordSendTimes(&machine());
  drivers::ComRelease(port, status);
  ASSERT_EQ(status, 0);
  drivers::ComHoldState(port, held, status);
  EXPECT_EQ(held, 0);
  RunTicks(1);
  EXPECT_EQ(line().sent(), "abc") << "released at the next tick";
  EXPECT_EQ(TickAt(line().send_times().front()), released + 1);
}

TEST_F(SerialTest, HeldPortWithAnInterruptPendingGetsFullService) {
  ASSERT_EQ(Open(), 0);
  int16_t port = 1, status = 99;
  drivers::ComHold(port, status);
  ASSERT_EQ(Write("abc"), 0);
  EXPECT_EQ(line().sent(), "");
  line().Type("k");
  machine().RunEvents();
  EXPECT_EQ(Read(5), "k");
  EXPECT_EQ(line().sent(), "abc");
}

TEST_F(SerialTest, HoldIsKeptAcrossClose) {
  int16_t port = 1, status = 99, held = -1;
  ASSERT_EQ(Open(), 0);
  drivers::ComHold(port, status);
  ASSERT_EQ(Close(), 0);
  drivers::ComHoldState(port, held, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(held, 1);
  ASSERT_EQ(Open(), 0);
  drivers::ComHoldState(port, held, status);
  EXPECT_EQ(held, 0) << "open clears it";
}

TEST_F(SerialTest, InterruptEntryEndsTheInterrupt) {
  ASSERT_EQ(Open(), 0);
  line().Type("abc");
  machine().RunEvents();
  EXPECT_EQ(RxCount(), 3);
  EXPECT_EQ(machine().pic().in_service(), 0);
  line().Type("def");
  machine().RunEvents();
  EXPECT_EQ(RxCount(), 6) << "the next interrupt comes through";
}

TEST_F(SerialTest, TickChainsToThePreviousHandler) {
  int calls = 0;
  machine().SetVector(0x1C, machine().AddHandler([&](Registers&) { ++calls; }));
  ASSERT_EQ(Open(), 0);
  RunTicks(5);
  EXPECT_EQ(calls, 5);
  ASSERT_EQ(Close(), 0);
  RunTicks(3);
  EXPECT_EQ(calls, 8);
}

TEST_F(SerialTest, ModemControlBits) {
  int16_t port = 1, status = 99;
  drivers::ComDtrOff(port, status);
  EXPECT_EQ(status, -13) << "never opened";
  int16_t baud = -768, parity = 0, stop = 1, data = 8;
  drivers::ComSetBuffers(port, status);
  drivers::ComOpen(port, baud, parity, stop, data, status);
  ASSERT_EQ(status, -2);
  drivers::ComRtsOff(port, status);
  EXPECT_EQ(status, -13) << "a failed open leaves it unknown";

  ASSERT_EQ(Open(), 0);
  struct ModemControlCase {
    void (*entry)(int16_t&, int16_t&);
    bool dtr, rts;
  };
  const ModemControlCase cases[] = {
      {drivers::ComDtrOff, false, true},
      {drivers::ComRtsOff, false, false},
      {drivers::ComDtrOn, true, false},
      {drivers::ComRtsOn, true, true},
  };
  for (const auto& c : cases) {
    c.entry(port, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(line().dtr(), c.dtr);
    EXPECT_EQ(line().rts(), c.rts);
    EXPECT_EQ(Reg(kMcr) & 0x08, 0x08) << "OUT2 kept";
  }
  ASSERT_EQ(Close(), 0);
  // Allowed after close: the door may drop DTR to hang up.
  drivers::ComDtrOff(port, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(line().dtr());
  port = 2;
  drivers::ComDtrOff(port, status);
  EXPECT_EQ(status, -13);
}

TEST_F(SerialTest, PassesForBothPortsNestWithoutMixingBytes) {
  const std::string in1 = Text(2000, 'a'), in2 = Text(2000, 'A');
  for (const int every : {5, 13, 37, 61}) {
    SCOPED_TRACE(every);
    Reboot();
    auto owned1 = std::make_unique<TrickleLine>(in1, every);
    auto owned2 = std::make_unique<TrickleLine>(in2, every + 1);
    TrickleLine& com1 = *owned1;
    TrickleLine& com2 = *owned2;
    machine().AttachLine(0, std::move(owned1));
    machine().AttachLine(1, std::move(owned2));
    ASSERT_EQ(Open(1), 0);
    ASSERT_EQ(Open(2), 0);
    com1.Start();
    com2.Start();
    // Many short writes, so that passes of every phase meet the arrivals.
    const std::string out1 = Text(6000, '0'), out2 = Text(6000, 'k');
    for (size_t at = 0; at < out1.size(); at += 40) {
      ASSERT_EQ(Write(out1.substr(at, 40), 1), 0);
      ASSERT_EQ(Write(out2.substr(at, 40), 2), 0);
      machine().Idle();
    }
    while (!com1.done() || !com2.done() || Pending(1) > 0 || Pending(2) > 0)
      machine().Idle();
    EXPECT_TRUE(SameBytes(com1.sent(), out1));
    EXPECT_TRUE(SameBytes(com2.sent(), out2));
    EXPECT_TRUE(SameBytes(Read(8191, 1), in1));
    EXPECT_TRUE(SameBytes(Read(8191, 2), in2));
  }
}

}  // namespace
}  // namespace serial_test
