/*
 * Checks how the two PCBOARD.SYS readers turn a binary record into door state and an open serial
 * line. Pcb14 and Pcb12 build a good record, and a test changes single fields by offset to get the
 * case it wants. Read stores the bytes as the drop file, sets the kind and the sysop's names that
 * the readers rely on, and runs the reader. The tests then compare the shared door state, and in
 * places the line formats that the scripted lines on COM1 and COM2 have noted.
 */
#include "kit/startup/pcboard_drop_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/runtime/mbf.h"
#include "tests/kit/startup/drop_file_fixture.h"
#include "tests/support/scripted_line.h"

namespace kit {
namespace {

using testing_support::Ending;
using testing_support::RecordBytes;

// A PCBoard 14 caller on COM1 at 38400 (connect 14400) with ANSI.
RecordBytes Pcb14() {
  // Bytes that are not set below keep the filler, so a reader that takes a field from the wrong
  // offset gets odd bytes and not a harmless blank or zero. Offsets count from 0.
  RecordBytes r;
  r.Text(2, "-1").Text(4, "-1").Text(6, " 0").Text(8, " ").Text(11, "Y");
  r.Text(13, "38400").Text(18, "14400").Int16(23, 4).Text(40, "SECRET      ");
  r.Int16(63, 1024).Byte(65, 200).Int16(78, 0).Text(84, "MARISOL DUVANE           ");
  r.Int16(109, 45).Byte(111, 2).Int32(121, 123456789).Text(125, "1");
  return r;
}

// A PCBoard 12 caller: 2400, 5400 seconds left.
RecordBytes Pcb12(double seconds = 5400) {
  RecordBytes r;
  r.Text(4, "-1").Text(6, "0 ").Text(8, "  ").Text(10, "2400");
  r.Text(14, "BEATRIX LOWE               ").Text(56, "Y ").Int16(70, 9);
  // The time left is stored in seconds as a Microsoft binary format number, not an IEEE one, so it
  // has to be encoded first.
  const platform::MbfSingle real = platform::EncodeMbfSingle(seconds);
  // The string is built from a range, so a zero byte inside the number does not cut it short.
  r.Text(76, std::string(real.begin(), real.end()));
  return r;
}

class PcboardDropFile : public testing_support::DropFileTest {
 protected:
  void SetUp() override {
    DropFileTest::SetUp();
    // Index 0 is COM1 and index 1 is COM2. Both are attached so that a test can also see that the
    // other port stayed closed.
    com1_ = &testing_support::AttachScriptedLine(machine(), 0);
    com2_ = &testing_support::AttachScriptedLine(machine(), 1);
  }
  Ending Read(const std::string& bytes, const std::string& kind, void (*read)()) {
    s().DropFilePath = Put("PCBOARD.SYS", bytes).string();
    // The kind has to be set before the reader runs: the PCBoard 12 tests get COM2 with PCB122 and
    // COM1 with PCB121.
    s().BbsKind = kind;
    s().SysopFirstName = "Gideon";
    s().SysopLastName = "Marsh";
    return Run(read);
  }
  testing_support::ScriptedLine* com1_ = nullptr;
  testing_support::ScriptedLine* com2_ = nullptr;
};

TEST_F(PcboardDropFile, Pcboard14FillsItsFields) {
  const Ending end = Read(Pcb14().bytes(), "PCB14", ReadPcboard14);
  ASSERT_FALSE(end.exit_code) << end.stderr_text;
  // The speed of the port, 38400, is taken and not the caller's connect speed of 14400.
  EXPECT_EQ(s().BaudRate, 38400);
  EXPECT_EQ(s().ComPort, 1);
  EXPECT_EQ(s().PortName, "COM1:");
  EXPECT_EQ(s().AnsiMode, 1);
  EXPECT_EQ(s().DataBits, 8);
  EXPECT_EQ(s().UserRecord, 4);
  // The password keeps the blanks that fill its field, while the caller's name below is trimmed.
  EXPECT_EQ(s().Caller.Password, "SECRET      ");
  EXPECT_EQ(s().Caller.DownloadLimitK, 1024);
  EXPECT_EQ(s().Caller.Conference, 200);
  EXPECT_EQ(s().Caller.MemorizedMessage, 123456789);
  EXPECT_EQ(s().CallerName, "MARISOL DUVANE");
  EXPECT_EQ(s().CallerFirstName, "MARISOL");
  EXPECT_EQ(s().MinutesAllowed, 45);
  EXPECT_EQ(s().MinutesLeft, 45);
  EXPECT_EQ(s().PageBell, -1);
  EXPECT_EQ(s().CallerAlarm, 0);
  EXPECT_EQ(s().SysopNext, 0);
  EXPECT_EQ(s().ExitAfterCall, 0);
  EXPECT_EQ(s().NodeNumber, 2);
  EXPECT_EQ(s().SysopName, "Gideon Marsh");
  EXPECT_EQ(s().LastColour, 7);
  // Before the users file is read the caller's other fields are zero bytes.
  EXPECT_EQ(s().Caller.City.View(), std::string(24, '\0'));
  // The last format noted is the one the line was left with: 38400 with 8 data bits, no parity and
  // 1 stop bit.
  EXPECT_EQ(com1_->formats().back(), (platform::LineFormat{38400, 8, platform::Parity::kNone, 1}));
}

TEST_F(PcboardDropFile, Pcboard14SpeedsPortsAndGraphics) {
  // A local caller or a blank port digit gives speed 1 and opens no port, though a local caller
  // may keep port number 1. A 7 in the graphics field means 7 data bits with even parity and no
  // ANSI.
  const struct {
    const char* what;
    RecordBytes record;
    int32_t baud, port, ansi, data_bits;
    int opened_on;  // 0: no port opened
    platform::LineFormat format;
  } cases[] = {
      {"port speed 0 takes the connect speed",
       Pcb14().Text(13, "0    ").Text(18, "2400 "),
       2400,
       1,
       1,
       8,
       1,
       {2400, 8, platform::Parity::kNone, 1}},
      {"local", Pcb14().Text(18, "Local").Text(125, "0"), 1, 0, 1, 8, 0, {}},
      {"local on COM1 keeps its port number", Pcb14().Text(18, "Local"), 1, 1, 1, 8, 0, {}},
      {"blank port digit", Pcb14().Text(125, " "), 1, 0, 1, 8, 0, {}},
      {"port 3 is taken as COM2",
       Pcb14().Text(125, "3"),
       38400,
       2,
       1,
       8,
       2,
       {38400, 8, platform::Parity::kNone, 1}},
      {"a 7-bit caller",
       Pcb14().Text(11, "7"),
       38400,
       1,
       0,
       7,
       1,
       {38400, 7, platform::Parity::kEven, 1}},
      {"plain", Pcb14().Text(11, "N"), 38400, 1, 0, 8, 1, {38400, 8, platform::Parity::kNone, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TheDoorState() = DoorState{};
    // Each row gets its own machine because the scripted lines keep the formats they were given.
    // On a shared one, the rows that expect no open port would see those of earlier rows.
    testing_support::ScopedTestMachine fresh;
    testing_support::ScriptedLine* lines[] = {
        &testing_support::AttachScriptedLine(fresh.machine(), 0),
        &testing_support::AttachScriptedLine(fresh.machine(), 1)};
    const Ending end = Read(c.record.bytes(), "PCB145", ReadPcboard14);
    ASSERT_FALSE(end.exit_code) << end.stderr_text;
    EXPECT_EQ(s().BaudRate, c.baud);
    EXPECT_EQ(s().ComPort, c.port);
    EXPECT_EQ(s().AnsiMode, c.ansi);
    EXPECT_EQ(s().DataBits, c.data_bits);
    for (int com = 1; com <= 2; ++com) {
      const auto& formats = lines[com - 1]->formats();
      if (com == c.opened_on) {
        ASSERT_FALSE(formats.empty());
        EXPECT_EQ(formats.back(), c.format);
      } else {
        // The port that was not asked for must stay untouched, and for a local caller that means
        // both.
        EXPECT_TRUE(formats.empty()) << "COM" << com;
      }
    }
  }
}

TEST_F(PcboardDropFile, Pcboard14SwitchesSysopFlagAndNodeByte) {
  // Only -1 turns the bell on; blanks and letters count as off. The flag is matched in upper case,
  // so N sets SysopNext but n does nothing. The node is an unsigned byte: 255 stays 255 and does
  // not become -1.
  const struct {
    const char* bell;
    const char* flag;
    int node;
    int32_t page_bell, sysop_next, exit_after;
  } cases[] = {
      {"-1", "N", 1, -1, -1, 0}, {" 0", "X", 2, 0, 0, -1}, {"0 ", " ", 32, 0, 0, 0},
      {"  ", "n", 255, 0, 0, 0}, {"ab", "\0", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bell);
    TheDoorState() = DoorState{};
    // The caller is local so that no port is opened from row to row. The flag is passed with a
    // length of 1 because the last row uses a zero byte.
    const Ending end = Read(Pcb14()
                                .Text(18, "Local")
                                .Text(4, c.bell)
                                .Text(8, std::string(c.flag, 1))
                                .Byte(111, c.node)
                                .bytes(),
                            "PCB14", ReadPcboard14);
    ASSERT_FALSE(end.exit_code);
    EXPECT_EQ(s().PageBell, c.page_bell);
    EXPECT_EQ(s().SysopNext, c.sysop_next);
    EXPECT_EQ(s().ExitAfterCall, c.exit_after);
    EXPECT_EQ(s().NodeNumber, c.node);
  }
}

TEST_F(PcboardDropFile, Pcboard12FillsItsFields) {
  const Ending end = Read(Pcb12().bytes(), "PCB122", ReadPcboard12);
  ASSERT_FALSE(end.exit_code) << end.stderr_text;
  EXPECT_EQ(s().BaudRate, 2400);
  EXPECT_EQ(s().PortName, "COM2:");
  EXPECT_EQ(s().ComPort, 2);
  EXPECT_EQ(s().UserRecord, 9);
  EXPECT_EQ(s().CallerName, "BEATRIX LOWE");
  EXPECT_EQ(s().AnsiMode, 1);
  // 5400 seconds divided by 60 give 90 minutes.
  EXPECT_EQ(s().MinutesAllowed, 90);
  EXPECT_EQ(s().PageBell, -1);
  EXPECT_EQ(s().CallerAlarm, 0);
  EXPECT_EQ(s().NodeNumber, 1);  // PCBoard 12 gives none: one node
  // The PCBoard 12 reader sets no password, so the field stays at zero bytes.
  EXPECT_EQ(s().Caller.Password.View(), std::string(12, '\0'));
  EXPECT_EQ(com2_->formats().back(), (platform::LineFormat{2400, 8, platform::Parity::kNone, 1}));
  EXPECT_TRUE(com1_->formats().empty());
}

TEST_F(PcboardDropFile, Pcboard12SecondsSpeedAndFlag) {
  // Seconds are cut down to whole minutes: 5459 is 90 minutes and 59 seconds and gives 90, and 59
  // gives 0. `L` and `Loc` both count as local and give speed 1, with the port still set by the
  // kind.
  const struct {
    const char* what;
    RecordBytes record;
    const char* kind;
    double minutes;
    int32_t baud, port, sysop_next, exit_after;
  } cases[] = {
      {"5459 seconds are 90 minutes", Pcb12(5459), "PCB122", 90, 2400, 2, 0, 0},
      {"59 seconds are none", Pcb12(59).Text(10, "L   "), "PCB121", 0, 1, 1, 0, 0},
      {"local on COM1", Pcb12().Text(10, "Loc "), "PCB121", 90, 1, 1, 0, 0},
      {"sysop next", Pcb12().Text(8, "N "), "PCB121", 90, 2400, 1, -1, 0},
      {"exit after the call", Pcb12().Text(8, "X "), "PCB122", 90, 2400, 2, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TheDoorState() = DoorState{};
    const Ending end = Read(c.record.bytes(), c.kind, ReadPcboard12);
    ASSERT_FALSE(end.exit_code) << end.stderr_text;
    EXPECT_EQ(s().MinutesAllowed, c.minutes);
    EXPECT_EQ(s().BaudRate, c.baud);
    EXPECT_EQ(s().ComPort, c.port);
    EXPECT_EQ(s().SysopNext, c.sysop_next);
    EXPECT_EQ(s().ExitAfterCall, c.exit_after);
  }
}

TEST_F(PcboardDropFile, ShortMissingOrUnreadableRecord) {
  // 100 of the 128 bytes would already hold the name, which starts at offset 84. The empty
  // CallerName below shows that nothing is taken from a record that is too short.
  Ending end = Read(Pcb14().bytes().substr(0, 100), "PCB14", ReadPcboard14);
  ASSERT_TRUE(end.exit_code);
  EXPECT_EQ(end.stderr_text,
            "Drop file ( " + s().DropFilePath + " ) is shorter than its record of 128 bytes!\n");
  EXPECT_EQ(s().CallerName, "");

  s().DropFilePath = (dir() / "NONE.SYS").string();
  // Run is called directly here because Read would write the file that has to be missing.
  end = Run(ReadPcboard14);
  EXPECT_EQ(end.stderr_text, "Could not find ( " + s().DropFilePath + " )!\n");
}

TEST_F(PcboardDropFile, CallerWithTheSysopsNameIsTheSysop) {
  // The sysop's first and last names are joined with a blank and compared with the trimmed
  // caller's name. Case counts: the same name in capitals, further down, is an ordinary caller.
  ASSERT_FALSE(Read(Pcb14().Text(18, "Local").Text(84, "Gideon Marsh             ").bytes(),
                    "PCB14", ReadPcboard14)
                   .exit_code);
  EXPECT_EQ(s().CallerIsSysop, 1);
  TheDoorState() = DoorState{};
  ASSERT_FALSE(Read(Pcb14().Text(18, "Local").Text(84, "GIDEON MARSH             ").bytes(),
                    "PCB14", ReadPcboard14)
                   .exit_code);
  EXPECT_EQ(s().CallerIsSysop, 0);
}

}  // namespace
}  // namespace kit
