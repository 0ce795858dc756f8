#include "platform/pc/uart.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pc/pic.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_machine.h"

namespace platform {
namespace {

constexpr uint16_t kBase = 0x3F8;
constexpr uint8_t kAllInterrupts = 0x0F;

class UartTest : public testing_support::MachineTest {
 protected:
  UartTest() : line_(testing_support::AttachScriptedLine(machine(), 0)) {}

  uint8_t Read(uint16_t reg) { return machine().In(static_cast<uint16_t>(kBase + reg)); }
  void Write(uint16_t reg, uint8_t value) {
    machine().Out(static_cast<uint16_t>(kBase + reg), value);
  }
  Uart& uart() { return machine().uart(0); }
  testing_support::ScriptedLine& line() { return line_; }

  void SetDivisor(uint16_t divisor, uint8_t lcr) {
    Write(kUartLineControl, static_cast<uint8_t>(lcr | kLcrDlab));
    Write(kUartData, static_cast<uint8_t>(divisor));
    Write(kUartInterruptEnable, static_cast<uint8_t>(divisor >> 8));
    Write(kUartLineControl, lcr);
  }
  // Reads the identification until nothing is pending, as a driver's
  // service loop does, and returns the sources in order.
  std::string DrainIds() {
    std::string ids;
    for (int i = 0; i < 10; ++i) {
      const uint8_t id = Read(kUartInterruptId);
      if (id & kIirNoInterrupt) break;
      ids.push_back(static_cast<char>('0' + id));
      if (id == kIirLineStatus) Read(kUartLineStatus);
      if (id == kIirReceivedData) Read(kUartData);
      if (id == kIirModemStatus) Read(kUartModemStatus);
    }
    return ids;
  }

 private:
  testing_support::ScriptedLine& line_;
};

TEST_F(UartTest, RegistersAfterReset) {
  EXPECT_EQ(Read(kUartInterruptEnable), 0x00);
  EXPECT_EQ(Read(kUartInterruptId), kIirNoInterrupt);
  EXPECT_EQ(Read(kUartLineStatus), kLsrTransmitterEmpty | kLsrShiftEmpty);
  // The scripted caller is connected: carrier, DSR and CTS on, no deltas.
  EXPECT_EQ(Read(kUartModemStatus), kMsrDcd | kMsrDsr | kMsrCts);
  // DTR and RTS as the line had them when it was attached.
  EXPECT_EQ(Read(kUartModemControl), kMcrDtr | kMcrRts);
}

TEST_F(UartTest, ModemControlStartsAsTheLineWas) {
  auto line = std::make_unique<testing_support::ScriptedLine>();
  line->SetInitialModemOut(ModemOutputs{false, true});
  machine().AttachLine(1, std::move(line));
  EXPECT_EQ(machine().In(0x2F8 + kUartModemControl), kMcrRts);
}

TEST_F(UartTest, PlainRegistersReadBackWhatWasWritten) {
  struct Case {
    UartRegister reg;
    uint8_t written;
    uint8_t read;
  };
  for (const Case& c : {
           Case{kUartScratch, 0xA5, 0xA5},
           Case{kUartInterruptEnable, 0xFF, 0x0F},  // only four enable bits
           Case{kUartLineControl, 0x1B, 0x1B},
           Case{kUartModemControl, 0xFF, 0x1F},  // five control bits
       }) {
    Write(c.reg, c.written);
    EXPECT_EQ(Read(c.reg), c.read) << "register " << c.reg;
  }
}

TEST_F(UartTest, DivisorLatchSharesTheFirstTwoAddressesUnderDlab) {
  Write(kUartInterruptEnable, kIerReceivedData);
  Write(kUartLineControl, kLcrDlab | 0x03);
  Write(kUartData, 0x80);
  Write(kUartInterruptEnable, 0x01);
  EXPECT_EQ(Read(kUartData), 0x80);
  EXPECT_EQ(Read(kUartInterruptEnable), 0x01);
  Write(kUartLineControl, 0x03);
  EXPECT_EQ(Read(kUartInterruptEnable), kIerReceivedData);
  EXPECT_TRUE(line().sent().empty());  // the latch write sent nothing
  EXPECT_EQ(uart().format().baud, 115200 / 0x180);
}

TEST_F(UartTest, FifoControlWritesAreIgnored) {
  Write(kUartInterruptId, 0xC7);
  EXPECT_EQ(Read(kUartInterruptId), kIirNoInterrupt);  // no FIFO bits: a 16450
}

TEST_F(UartTest, ReceiveBufferIsRefilledOnlyWhenEmpty) {
  line().Type("abc");
  // Polling the status without reading the data never loses a byte.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Read(kUartLineStatus) & (kLsrDataReady | kLsrOverrun), kLsrDataReady);
  std::string got;
  while (Read(kUartLineStatus) & kLsrDataReady)
    got.push_back(static_cast<char>(Read(kUartData)));
  EXPECT_EQ(got, "abc");
  EXPECT_EQ(line().Unread(), 0u);
}

TEST_F(UartTest, ReadingTheReceiveBufferClearsDataReady) {
  line().Type("x");
  machine().RunEvents();
  EXPECT_EQ(Read(kUartData), 'x');
  EXPECT_EQ(Read(kUartLineStatus) & kLsrDataReady, 0);
  EXPECT_EQ(Read(kUartData), 'x');  // the buffer keeps its last byte
}

TEST_F(UartTest, BytesArriveAtTheirTimes) {
  line().TypeAt(2 * kMicrosPerSecond, "late");
  machine().RunEvents();
  EXPECT_EQ(Read(kUartLineStatus) & kLsrDataReady, 0);
  while (!(Read(kUartLineStatus) & kLsrDataReady))
    machine().Idle();
  EXPECT_EQ(machine().Now(), 2 * kMicrosPerSecond);
  EXPECT_EQ(Read(kUartData), 'l');
}

TEST_F(UartTest, LineErrorsReachTheLineStatusAndClearWhenRead) {
  struct Case {
    uint8_t errors;
    uint8_t lsr;
  };
  for (const Case& c : {
           Case{kLineParityError, kLsrParityError},
           Case{kLineFramingError, kLsrFramingError},
           Case{kLineBreak, kLsrBreak},
           Case{kLineOverrun, kLsrOverrun},
           Case{kLineParityError | kLineFramingError, kLsrParityError | kLsrFramingError},
       }) {
    line().TypeWithErrors('e', c.errors);
    machine().RunEvents();
    EXPECT_EQ(Read(kUartLineStatus) & (kLsrErrors | kLsrDataReady), c.lsr | kLsrDataReady)
        << int{c.errors};
    // Reading the status cleared the errors; the byte is still there.
    EXPECT_EQ(Read(kUartLineStatus) & (kLsrErrors | kLsrDataReady), kLsrDataReady);
    Read(kUartData);
  }
}

TEST_F(UartTest, TransmittedByteGoesToTheLineAtOnce) {
  Write(kUartData, 'A');
  EXPECT_EQ(line().sent(), "A");
  EXPECT_EQ(Read(kUartLineStatus) & (kLsrTransmitterEmpty | kLsrShiftEmpty),
            kLsrTransmitterEmpty | kLsrShiftEmpty);
}

TEST_F(UartTest, EveryByteValueIsTransmittedUnchanged) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    all.push_back(static_cast<char>(b));
    Write(kUartData, static_cast<uint8_t>(b));
  }
  EXPECT_EQ(line().sent(), all);
}

TEST_F(UartTest, InterruptSourcesInPriorityOrderAndTheirClearingReads) {
  line().TypeWithErrors('p', kLineParityError);
  line().SetCarrier(false);
  machine().RunEvents();
  Write(kUartInterruptEnable, kAllInterrupts);
  // Line status (read LSR), received data (read RBR), transmitter empty
  // (the IIR read itself), modem status (read MSR).
  const std::string expected = {'0' + kIirLineStatus, '0' + kIirReceivedData,
                                '0' + kIirTransmitterEmpty, '0' + kIirModemStatus};
  EXPECT_EQ(DrainIds(), expected);
}

TEST_F(UartTest, EachSourceNeedsItsEnableBit) {
  struct Case {
    uint8_t enable;
    uint8_t id;
  };
  bool dsr = true;
  for (const Case& c : {
           Case{kIerLineStatus, kIirLineStatus},
           Case{kIerReceivedData, kIirReceivedData},
           Case{kIerTransmitterEmpty, kIirTransmitterEmpty},
           Case{kIerModemStatus, kIirModemStatus},
       }) {
    Write(kUartInterruptEnable, 0);
    line().TypeWithErrors('p', kLineFramingError);
    dsr = !dsr;
    line().SetDsr(dsr);
    machine().RunEvents();
    EXPECT_EQ(Read(kUartInterruptId), kIirNoInterrupt);
    Write(kUartInterruptEnable, c.enable);
    EXPECT_EQ(Read(kUartInterruptId), c.id) << "enable " << int{c.enable};
    Read(kUartLineStatus);
    Read(kUartData);
    Read(kUartModemStatus);
    EXPECT_EQ(Read(kUartInterruptId), kIirNoInterrupt) << "enable " << int{c.enable};
  }
}

TEST_F(UartTest, TransmitterEmptyIsClearedByReadingItsIdentification) {
  Write(kUartInterruptEnable, kIerTransmitterEmpty);
  EXPECT_EQ(Read(kUartInterruptId), kIirTransmitterEmpty);  // enabled while empty
  EXPECT_EQ(Read(kUartInterruptId), kIirNoInterrupt);
  Write(kUartData, 'x');
  EXPECT_EQ(Read(kUartInterruptId), kIirTransmitterEmpty);
  EXPECT_EQ(Read(kUartInterruptId), kIirNoInterrupt);
  // Re-enabling while already enabled raises nothing new.
  Write(kUartInterruptEnable, kIerTransmitterEmpty);
  EXPECT_EQ(Read(kUartInterruptId), kIirNoInterrupt);
}

TEST_F(UartTest, ReadingTheIdentificationLeavesOtherSourcesPending) {
  line().Type("z");
  machine().RunEvents();
  Write(kUartInterruptEnable, kIerReceivedData);
  EXPECT_EQ(Read(kUartInterruptId), kIirReceivedData);
  EXPECT_EQ(Read(kUartInterruptId), kIirReceivedData);
  Read(kUartData);
  EXPECT_EQ(Read(kUartInterruptId), kIirNoInterrupt);
}

TEST_F(UartTest, ModemStatusDeltas) {
  struct Case {
    const char* name;
    void (testing_support::ScriptedLine::*set)(bool, int64_t);
    bool value;
    uint8_t msr;
  };
  using L = testing_support::ScriptedLine;
  for (const Case& c : {
           Case{"carrier lost", &L::SetCarrier, false, kMsrDsr | kMsrCts | kMsrDeltaDcd},
           Case{"carrier back", &L::SetCarrier, true, kMsrDcd | kMsrDsr | kMsrCts | kMsrDeltaDcd},
           Case{"CTS low", &L::SetCts, false, kMsrDcd | kMsrDsr | kMsrDeltaCts},
           Case{"CTS high", &L::SetCts, true, kMsrDcd | kMsrDsr | kMsrCts | kMsrDeltaCts},
           Case{"DSR low", &L::SetDsr, false, kMsrDcd | kMsrCts | kMsrDeltaDsr},
           Case{"DSR high", &L::SetDsr, true, kMsrDcd | kMsrDsr | kMsrCts | kMsrDeltaDsr},
           // The ring indicator reports only its trailing edge.
           Case{"ring starts", &L::SetRing, true, kMsrDcd | kMsrDsr | kMsrCts | kMsrRi},
           Case{"ring ends", &L::SetRing, false, kMsrDcd | kMsrDsr | kMsrCts | kMsrTrailingRi},
       }) {
    (line().*c.set)(c.value, 0);
    machine().RunEvents();
    EXPECT_EQ(Read(kUartModemStatus), c.msr) << c.name;
    EXPECT_EQ(Read(kUartModemStatus), c.msr & 0xF0) << c.name << ": deltas cleared";
  }
}

TEST_F(UartTest, CarrierDropsAtItsTime) {
  line().DropCarrierAt(3 * kMicrosPerSecond);
  while (Read(kUartModemStatus) & kMsrDcd)
    machine().Idle();
  EXPECT_EQ(machine().Now(), 3 * kMicrosPerSecond);
}

TEST_F(UartTest, ModemControlDrivesTheLine) {
  Write(kUartModemControl, kMcrOut2);
  EXPECT_EQ(line().modem_out(), (ModemOutputs{false, false}));
  Write(kUartModemControl, kMcrDtr | kMcrOut2);
  EXPECT_EQ(line().modem_out(), (ModemOutputs{true, false}));
  Write(kUartModemControl, kMcrDtr | kMcrRts);
  EXPECT_EQ(line().modem_out(), (ModemOutputs{true, true}));
}

TEST_F(UartTest, BreakControlDrivesTheLine) {
  Write(kUartLineControl, 0x03 | kLcrBreak);
  EXPECT_TRUE(line().break_on());
  Write(kUartLineControl, 0x03);
  EXPECT_FALSE(line().break_on());
}

TEST_F(UartTest, LineFormatFromDivisorAndLineControl) {
  struct Case {
    uint16_t divisor;
    uint8_t lcr;
    LineFormat format;
  };
  for (const Case& c : {
           Case{12, 0x03, LineFormat{9600, 8, Parity::kNone, 1}},
           Case{48, 0x1A, LineFormat{2400, 7, Parity::kEven, 1}},
           Case{1, 0x0B, LineFormat{115200, 8, Parity::kOdd, 1}},
           Case{3, 0x2B, LineFormat{38400, 8, Parity::kMark, 1}},
           Case{384, 0x3F, LineFormat{300, 8, Parity::kSpace, 2}},
           Case{2304, 0x04, LineFormat{50, 5, Parity::kNone, 2}},
       }) {
    SetDivisor(c.divisor, c.lcr);
    ASSERT_FALSE(line().formats().empty());
    EXPECT_EQ(line().formats().back(), c.format) << "divisor " << c.divisor;
  }
}

TEST_F(UartTest, FormatReachesTheLineOnceTheLatchIsClosed) {
  Write(kUartLineControl, kLcrDlab | 0x03);
  Write(kUartData, 48);
  Write(kUartInterruptEnable, 0);
  EXPECT_TRUE(line().formats().empty());
  Write(kUartLineControl, 0x03);
  ASSERT_EQ(line().formats().size(), 1u);
  EXPECT_EQ(line().formats()[0].baud, 2400);
  Write(kUartLineControl, 0x03);  // unchanged: not sent again
  EXPECT_EQ(line().formats().size(), 1u);
}

TEST_F(UartTest, Out2GatesTheInterruptLine) {
  line().Type("q");
  machine().RunEvents();
  Write(kUartInterruptEnable, kIerReceivedData);
  Write(kUartModemControl, kMcrDtr | kMcrRts);
  EXPECT_FALSE(uart().IrqLevel());
  Write(kUartModemControl, kMcrDtr | kMcrRts | kMcrOut2);
  EXPECT_TRUE(uart().IrqLevel());
  Read(kUartData);
  EXPECT_FALSE(uart().IrqLevel());
}

// A minimal interrupt-driven receiver: the handler loops on the
// identification until nothing is pending, as the edge-triggered 8259
// requires, and ends the interrupt.
TEST_F(UartTest, InterruptDrivenReceiveGetsEveryByteInOrder) {
  std::string got;
  int interrupts = 0;
  machine().SetVector(0x0C, machine().AddHandler([&](Registers&) {
    ++interrupts;
    for (uint8_t id; !((id = Read(kUartInterruptId)) & kIirNoInterrupt);) {
      if (id == kIirReceivedData) got.push_back(static_cast<char>(Read(kUartData)));
      if (id == kIirLineStatus) Read(kUartLineStatus);
      if (id == kIirModemStatus) Read(kUartModemStatus);
    }
    machine().Out(Pic::kCommandPort, Pic::kEndOfInterrupt);
  }));
  Write(kUartInterruptEnable, kAllInterrupts);
  Write(kUartModemControl, kMcrDtr | kMcrRts | kMcrOut2);
  machine().Out(Pic::kMaskPort, Pic::kBootMask & ~0x10);
  line().Type("hello");
  line().TypeAt(kMicrosPerSecond, " world");
  line().DropCarrierAt(2 * kMicrosPerSecond);
  while (machine().Now() < 3 * kMicrosPerSecond)
    machine().Idle();
  EXPECT_EQ(got, "hello world");
  EXPECT_GE(interrupts, 3);
  EXPECT_FALSE(Read(kUartModemStatus) & kMsrDcd);
}

TEST_F(UartTest, LoopbackFeedsTheReceiverAndTheModemInputs) {
  Write(kUartModemControl, kMcrLoop | kMcrDtr | kMcrOut1);
  EXPECT_EQ(line().modem_out(), (ModemOutputs{false, false}));  // held off the wire
  EXPECT_EQ(Read(kUartModemStatus) & 0xF0, kMsrDsr | kMsrRi);
  Write(kUartData, 'L');
  EXPECT_TRUE(line().sent().empty());
  EXPECT_EQ(Read(kUartLineStatus) & kLsrDataReady, kLsrDataReady);
  EXPECT_EQ(Read(kUartData), 'L');
  Write(kUartData, '1');
  Write(kUartData, '2');  // not read in time
  EXPECT_EQ(Read(kUartLineStatus) & kLsrOverrun, kLsrOverrun);
  EXPECT_EQ(Read(kUartData), '2');
  // Loopback keeps the interrupt off the bus even with OUT2.
  Write(kUartInterruptEnable, kIerTransmitterEmpty);
  Write(kUartModemControl, kMcrLoop | kMcrOut2);
  EXPECT_FALSE(uart().IrqLevel());
  Write(kUartModemControl, kMcrDtr | kMcrRts);
  EXPECT_EQ(line().modem_out(), (ModemOutputs{true, true}));
  EXPECT_EQ(Read(kUartModemStatus) & 0xF0, kMsrDcd | kMsrDsr | kMsrCts);
}

TEST_F(UartTest, StalledLineHoldsTheTransmitter) {
  line().SetCanSend(false);
  Write(kUartData, '1');
  // The shift register holds the first byte; the holding register is free.
  EXPECT_EQ(Read(kUartLineStatus) & (kLsrTransmitterEmpty | kLsrShiftEmpty), kLsrTransmitterEmpty);
  Write(kUartData, '2');
  EXPECT_EQ(Read(kUartLineStatus) & kLsrTransmitterEmpty, 0);
  EXPECT_TRUE(line().sent().empty());
  line().SetCanSend(true);
  machine().RunEvents();
  EXPECT_EQ(line().sent(), "12");
  EXPECT_EQ(Read(kUartLineStatus) & kLsrShiftEmpty, kLsrShiftEmpty);
}

class EmulatedSpeedTest : public UartTest {
 protected:
  EmulatedSpeedTest() {
    uart().EmulateLineSpeed(true);
    line().RecordSendTimes(&machine());
  }
};

TEST_F(EmulatedSpeedTest, CharacterTimeFollowsRateAndFormat) {
  struct Case {
    uint16_t divisor;
    uint8_t lcr;
    int64_t micros;
  };
  for (const Case& c : {
           Case{48, 0x03, 4167},    // 2400 bit/s, 10 bits
           Case{48, 0x1A, 4167},    // 7E1: still 10 bits
           Case{48, 0x0F, 5000},    // 8O2: 12 bits
           Case{48, 0x04, 3125},    // 5 data bits, 1.5 stop bits: 7.5 bits
           Case{1, 0x03, 87},       // 115200 bit/s
           Case{384, 0x03, 33333},  // 300 bit/s
       }) {
    SetDivisor(c.divisor, c.lcr);
    line().TakeSent();
    const int64_t start = machine().Now();
    Write(kUartData, 'x');
    while (line().sent().empty())
      machine().Idle();
    EXPECT_EQ(line().send_times().back() - start, c.micros) << "divisor " << c.divisor;
    // Let the line go idle before the next case.
    clock().Advance(kMicrosPerSecond);
    machine().RunEvents();
  }
}

TEST_F(EmulatedSpeedTest, HoldingAndShiftRegistersOverlap) {
  SetDivisor(48, 0x03);
  Write(kUartData, 'a');
  EXPECT_EQ(Read(kUartLineStatus) & (kLsrTransmitterEmpty | kLsrShiftEmpty), kLsrTransmitterEmpty);
  Write(kUartData, 'b');
  EXPECT_EQ(Read(kUartLineStatus) & (kLsrTransmitterEmpty | kLsrShiftEmpty), 0);
  while (!(Read(kUartLineStatus) & kLsrShiftEmpty))
    machine().Idle();
  EXPECT_EQ(line().sent(), "ab");
  ASSERT_EQ(line().send_times().size(), 2u);
  EXPECT_EQ(line().send_times()[0], 4167);
  EXPECT_EQ(line().send_times()[1], 2 * 4167);
}

TEST_F(EmulatedSpeedTest, InterruptDrivenOutputRunsAtTheLineRate) {
  const std::string text = "The quick brown fox";
  size_t next = 0;
  machine().SetVector(0x0C, machine().AddHandler([&](Registers&) {
    for (uint8_t id; !((id = Read(kUartInterruptId)) & kIirNoInterrupt);) {
      if (id == kIirTransmitterEmpty && next < text.size())
        Write(kUartData, static_cast<uint8_t>(text[next++]));
    }
    machine().Out(Pic::kCommandPort, Pic::kEndOfInterrupt);
  }));
  SetDivisor(12, 0x03);  // 9600 bit/s: 1042 us a character
  machine().Out(Pic::kMaskPort, Pic::kBootMask & ~0x10);
  Write(kUartModemControl, kMcrDtr | kMcrRts | kMcrOut2);
  Write(kUartInterruptEnable, kIerTransmitterEmpty);
  while (line().sent().size() < text.size())
    machine().Idle();
  EXPECT_EQ(line().sent(), text);
  EXPECT_EQ(line().send_times().back(), static_cast<int64_t>(text.size()) * 1042);
}

}  // namespace
}  // namespace platform
