// Opening, setting the line, closing: status codes and the registers the
// driver leaves in the UART, the 8259 and the vector table.
#include <array>

#include "platform/pc/pic.h"
#include "tests/drivers/serial_fixture.h"

namespace serial_test {
namespace {

using drivers::ComClose;
using drivers::ComGetLine;
using drivers::ComOpen;
using drivers::ComSetBuffers;
using drivers::ComSetLine;

struct OpenCase {
  const char* name;
  int16_t port, baud, parity, stop, data;
  bool set_buffers;
  int16_t status;
};

TEST_F(SerialTest, OpenRefusesBadArgumentsAndTouchesNothing) {
  const OpenCase cases[] = {
      {"port 0", 0, 9600, 0, 1, 8, true, -1},
      {"port 3", 3, 9600, 0, 1, 8, true, -1},
      {"port -1", -1, 9600, 0, 1, 8, true, -1},
      {"COM2 without a line: BIOS word 0", 2, 9600, 0, 1, 8, true, -1},
      {"baud 76800 (-768)", 1, -768, 0, 1, 8, true, -2},
      {"baud 0", 1, 0, 0, 1, 8, true, -2},
      {"baud 14400", 1, 14400, 0, 1, 8, true, -2},
      {"parity 5", 1, 2400, 5, 1, 8, true, -3},
      {"parity -1, compared unsigned", 1, 2400, -1, 1, 8, true, -3},
      {"stop bits 0", 1, 2400, 0, 0, 8, true, -4},
      {"stop bits 3", 1, 2400, 0, 3, 8, true, -4},
      {"data bits 4", 1, 2400, 0, 1, 4, true, -5},
      {"data bits 9", 1, 2400, 0, 1, 9, true, -5},
      {"no ComSetBuffers", 1, 2400, 0, 1, 8, false, -6},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reboot();
    auto& m = machine();
    const FarPtr vector_0c = m.GetVector(0x0C), vector_21 = m.GetVector(0x21);
    const uint8_t lcr = m.In(kCom1 + kLcr), mcr = m.In(kCom1 + kMcr), ier = m.In(kCom1 + kIer);
    int16_t port = c.port, baud = c.baud, parity = c.parity, stop = c.stop, data = c.data;
    int16_t status = 99;
    if (c.set_buffers) {
      int16_t one = 1;
      ComSetBuffers(one, status);
      ASSERT_EQ(status, 0);
    }
    ComOpen(port, baud, parity, stop, data, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(m.In(kCom1 + kLcr), lcr);
    EXPECT_EQ(m.In(kCom1 + kMcr), mcr);
    EXPECT_EQ(m.In(kCom1 + kIer), ier);
    EXPECT_EQ(m.GetVector(0x0C), vector_0c);
    EXPECT_EQ(m.GetVector(0x21), vector_21);
    EXPECT_EQ(m.pic().mask(), platform::Pic::kBootMask);
    int16_t count = 0, one = 1;
    drivers::ComRxCount(one, count, status);
    EXPECT_EQ(status, -7) << "the port stays closed";
  }
}

TEST_F(SerialTest, BaudCodesGiveTheirDivisors) {
  struct BaudCase {
    int16_t code;
    uint16_t divisor;
  };
  const BaudCase cases[] = {
      {50, 2304}, {75, 1536}, {110, 1047}, {134, 859}, {150, 768}, {300, 384},
      {600, 192}, {1200, 96}, {1800, 64},  {2000, 57}, {2400, 48}, {4800, 24},
      {9600, 12}, {19200, 6}, {-384, 3},   {-576, 2},  {-1152, 1},
  };
  for (const BaudCase& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(Open(1, c.code), 0);
    EXPECT_EQ(Divisor(), c.divisor);
    int16_t port = 1, baud = 0, parity = 9, stop = 9, data = 9, status = 99;
    ComGetLine(port, baud, parity, stop, data, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(baud, c.code);
    ASSERT_EQ(Close(), 0);
  }
}

TEST_F(SerialTest, LineFormatGivesItsLineControlByte) {
  struct FormatCase {
    int16_t parity, stop, data;
    uint8_t lcr;
  };
  const FormatCase cases[] = {
      {0, 1, 8, 0x03}, {2, 1, 7, 0x1A}, {1, 1, 7, 0x0A}, {3, 2, 8, 0x2F},
      {4, 1, 5, 0x38}, {0, 2, 5, 0x04}, {2, 2, 6, 0x1D},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parity << " " << c.stop << " " << c.data);
    ASSERT_EQ(Open(1, 2400, c.parity, c.stop, c.data), 0);
    EXPECT_EQ(Reg(kLcr), c.lcr);
    int16_t port = 1, baud = 0, parity = 9, stop = 9, data = 9, status = 99;
    ComGetLine(port, baud, parity, stop, data, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(baud, 2400);
    EXPECT_EQ(parity, c.parity);
    EXPECT_EQ(stop, c.stop);
    EXPECT_EQ(data, c.data);
    ASSERT_EQ(Close(), 0);
  }
}

TEST_F(SerialTest, OpenProgramsUartPicAndVectors) {
  SetReg(kMcr, 0x04);  // OUT1, which the driver keeps
  const FarPtr original_0c = machine().GetVector(0x0C);
  const FarPtr original_1c = machine().GetVector(0x1C);
  const FarPtr original_20 = machine().GetVector(0x20);
  const FarPtr original_21 = machine().GetVector(0x21);
  ASSERT_EQ(Open(1, 2400, 2, 1, 7), 0);
  EXPECT_EQ(Reg(kIer), 0x0F);
  EXPECT_EQ(Reg(kMcr), 0x0F) << "DTR, RTS and OUT2 added to OUT1";
  EXPECT_EQ(Reg(kLcr), 0x1A);
  EXPECT_EQ(machine().pic().mask(), platform::Pic::kBootMask & ~0x10);
  for (uint8_t v : {0x0C, 0x1C, 0x20, 0x21})
    EXPECT_EQ(machine().GetVector(v).segment, platform::kHandlerSegment) << int(v);
  EXPECT_NE(machine().GetVector(0x0C), original_0c);
  EXPECT_NE(machine().GetVector(0x1C), original_1c);
  EXPECT_NE(machine().GetVector(0x20), original_20);
  EXPECT_NE(machine().GetVector(0x21), original_21);
  EXPECT_EQ(line().formats().back(), (platform::LineFormat{2400, 7, platform::Parity::kEven, 1}));
  EXPECT_TRUE(line().dtr());
  EXPECT_TRUE(line().rts());
}

TEST_F(SerialTest, OpenOnComTwoUsesIrqThree) {
  auto& line2 = testing_support::AttachScriptedLine(machine(), 1);
  const FarPtr original_0b = machine().GetVector(0x0B);
  ASSERT_EQ(Open(2, 9600), 0);
  EXPECT_EQ(machine().pic().mask(), platform::Pic::kBootMask & ~0x08);
  EXPECT_NE(machine().GetVector(0x0B), original_0b);
  EXPECT_EQ(Reg(kIer, kCom2), 0x0F);
  EXPECT_EQ(Write("two", 2), 0);
  EXPECT_EQ(line2.sent(), "two");
  EXPECT_EQ(line().sent(), "");
  ASSERT_EQ(Close(2), 0);
  EXPECT_EQ(machine().GetVector(0x0B), original_0b);
  EXPECT_EQ(machine().pic().mask(), platform::Pic::kBootMask);
}

TEST_F(SerialTest, OpenDrainsWhatTheUartHeld) {
  line().Type("stale");
  machine().RunEvents();  // the UART holds the first byte
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(RxCount(), 0);
  EXPECT_EQ(Reg(kIir) & 1, 1) << "no interrupt left pending";
}

TEST_F(SerialTest, CloseRestoresEverythingFound) {
  // Found: 1200 bit/s, 7E1, DTR on, RTS off, the receive interrupt on.
  SetReg(kLcr, 0x80);
  SetReg(0, 96);
  SetReg(kIer, 0);
  SetReg(kLcr, 0x1A);
  SetReg(kIer, 0x01);
  SetReg(kMcr, 0x01);
  const FarPtr original_0c = machine().GetVector(0x0C);
  ASSERT_EQ(Open(1, -1152), 0);
  ASSERT_EQ(Close(), 0);
  EXPECT_EQ(Divisor(), 96);
  EXPECT_EQ(Reg(kLcr), 0x1A);
  EXPECT_EQ(Reg(kIer), 0x01);
  EXPECT_EQ(Reg(kMcr), 0x01);
  EXPECT_TRUE(line().dtr());
  EXPECT_FALSE(line().rts());
  EXPECT_EQ(machine().pic().mask(), platform::Pic::kBootMask);
  EXPECT_EQ(machine().GetVector(0x0C), original_0c);
  int16_t port = 1, count = 0, status = 0;
  drivers::ComRxCount(port, count, status);
  EXPECT_EQ(status, -7);
}

TEST_F(SerialTest, CloseLeavesDtrAndRtsAsFound) {
  for (const uint8_t found : {0x00, 0x01, 0x02, 0x03}) {
    SCOPED_TRACE(int(found));
    SetReg(kMcr, found);
    ASSERT_EQ(Open(), 0);
    EXPECT_TRUE(line().dtr());
    EXPECT_TRUE(line().rts());
    ASSERT_EQ(Close(), 0);
    EXPECT_EQ(Reg(kMcr), found);
    EXPECT_EQ(line().dtr(), (found & 0x01) != 0);
    EXPECT_EQ(line().rts(), (found & 0x02) != 0);
  }
}

TEST_F(SerialTest, CloseTwiceChangesNothing) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Close(), 0);
  const uint8_t mcr = Reg(kMcr), lcr = Reg(kLcr), ier = Reg(kIer);
  const uint8_t mask = machine().pic().mask();
  const FarPtr vector_0c = machine().GetVector(0x0C);
  const int calls = dos().set_vector_calls;
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(Reg(kMcr), mcr);
  EXPECT_EQ(Reg(kLcr), lcr);
  EXPECT_EQ(Reg(kIer), ier);
  EXPECT_EQ(machine().pic().mask(), mask);
  EXPECT_EQ(machine().GetVector(0x0C), vector_0c);
  EXPECT_EQ(dos().set_vector_calls, calls);
}

TEST_F(SerialTest, CloseOfAPortNeverOpenedReturnsZero) {
  EXPECT_EQ(Close(1), 0);
  EXPECT_EQ(Close(2), 0);
  EXPECT_EQ(Close(3), -1);
}

TEST_F(SerialTest, ReopenSavesTheDriversOwnSettings) {
  SetReg(kMcr, 0x00);
  ASSERT_EQ(Open(1, 9600), 0);
  ASSERT_EQ(Open(1, 2400), 0);
  ASSERT_EQ(Close(), 0);
  EXPECT_EQ(Divisor(), 12) << "the settings of the first open";
  EXPECT_EQ(Reg(kMcr), 0x0B);
  EXPECT_EQ(Reg(kIer), 0x0F);
}

TEST_F(SerialTest, ReopenKeepsTheVectorFoundFirst) {
  const FarPtr original_0c = machine().GetVector(0x0C);
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Close(), 0);
  EXPECT_EQ(machine().GetVector(0x0C), original_0c);
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Close(), 0);
  EXPECT_EQ(machine().GetVector(0x0C), original_0c);
}

TEST_F(SerialTest, SetBuffersRefusedWhileOpen) {
  ASSERT_EQ(Open(), 0);
  int16_t port = 1, status = 99;
  ComSetBuffers(port, status);
  EXPECT_EQ(status, -1);
  // Nothing changed: the ring still holds 8191 bytes, not 8192.
  HoldTransmitter();
  EXPECT_EQ(Write(std::string(8191, 'x')), 0);
  port = 3;
  ComSetBuffers(port, status);
  EXPECT_EQ(status, -1);
}

TEST_F(SerialTest, SetLineReprogramsAnOpenPort) {
  ASSERT_EQ(Open(1, 9600), 0);
  HoldTransmitter();
  ASSERT_EQ(Write("queued"), 0);
  line().Type("typed");
  RunTicks(1);
  ASSERT_EQ(RxCount(), 5);
  int16_t port = 1, baud = 19200, parity = 2, stop = 2, data = 7, status = 99;
  ComSetLine(port, baud, parity, stop, data, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Divisor(), 6);
  EXPECT_EQ(Reg(kLcr), 0x1E);
  EXPECT_EQ(Reg(kMcr) & 0x0B, 0x0B);
  EXPECT_EQ(Reg(kIer), 0x0F);
  EXPECT_EQ(RxCount(), 0) << "both rings are emptied";
  EXPECT_EQ(Pending(), 0);
  EXPECT_EQ(line().formats().back(), (platform::LineFormat{19200, 7, platform::Parity::kEven, 2}));
  int16_t b = 0, p = 0, s = 0, d = 0;
  ComGetLine(port, b, p, s, d, status);
  EXPECT_EQ(b, 19200);
  EXPECT_EQ(p, 2);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(d, 7);
  // Close still restores what the open found, not what set line wrote.
  ASSERT_EQ(Close(), 0);
  EXPECT_EQ(Reg(kLcr), 0x03);
}

TEST_F(SerialTest, SetLineStatusCodes) {
  struct SetLineCase {
    const char* name;
    int16_t port, baud, parity, stop, data;
    int16_t status;
  };
  const SetLineCase cases[] = {
      {"port 0", 0, 2400, 0, 1, 8, -1},    {"COM2 without a line", 2, 2400, 0, 1, 8, -1},
      {"baud", 1, -768, 0, 1, 8, -2},      {"parity", 1, 2400, 7, 1, 8, -3},
      {"stop bits", 1, 2400, 0, 4, 8, -4}, {"data bits", 1, 2400, 0, 1, 3, -5},
  };
  for (const SetLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(), 0);
    int16_t port = c.port, baud = c.baud, parity = c.parity, stop = c.stop, data = c.data;
    int16_t status = 99;
    ComSetLine(port, baud, parity, stop, data, status);
    EXPECT_EQ(status, c.status);
    ASSERT_EQ(Close(), 0);
  }
  int16_t port = 1, baud = 2400, parity = 0, stop = 1, data = 8, status = 99;
  ComSetLine(port, baud, parity, stop, data, status);
  EXPECT_EQ(status, -7) << "closed";
}

TEST_F(SerialTest, FailedSetLineLeavesOut2OffAndTheTickServing) {
  ASSERT_EQ(Open(1, 9600), 0);
  int16_t port = 1, baud = -768, parity = 0, stop = 1, data = 8, status = 99;
  ComSetLine(port, baud, parity, stop, data, status);
  ASSERT_EQ(status, -2);
  EXPECT_EQ(Reg(kMcr) & 0x08, 0) << "OUT2 off";
  EXPECT_FALSE(machine().uart(0).IrqLevel());
  EXPECT_EQ(Divisor(), 12) << "the line is as it was";
  // Received bytes still arrive, by the tick's poll within two ticks.
  const int64_t start = Ticks();
  line().Type("x");
  machine().RunEvents();
  EXPECT_EQ(RxCount(), 0);
  RunTicks(2);
  EXPECT_EQ(RxCount(), 1);
  EXPECT_LE(Ticks() - start, 2);
  // A good set line turns the interrupt back on.
  baud = 2400;
  ComSetLine(port, baud, parity, stop, data, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Reg(kMcr) & 0x08, 0x08);
}

TEST_F(SerialTest, GetLineNeedsAnOpenPort) {
  int16_t port = 1, baud = 0, parity = 0, stop = 0, data = 0, status = 99;
  ComGetLine(port, baud, parity, stop, data, status);
  EXPECT_EQ(status, -7);
  port = 0;
  ComGetLine(port, baud, parity, stop, data, status);
  EXPECT_EQ(status, -1);
}

}  // namespace
}  // namespace serial_test
