/*
 * Runs the three text drop file readers, ReadDoorSys, ReadCallInfo and ReadDorInfo, and checks the
 * door state and port settings they leave behind. A test attaches a scripted line where the caller
 * is remote, writes a fixture, often with lines replaced, and hands the reader to Run. The Ending
 * that comes back holds an exit code if the reader ended the program, and the text sent to stderr.
 * The door state is shared, so tables that run a reader for several cases reset it first, and they
 * do so before UseDropFile, which stores the path in that same state.
 */
#include "kit/startup/text_drop_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/text_reader.h"
#include "tests/kit/startup/drop_file_fixture.h"
#include "tests/support/scripted_line.h"

namespace kit {
namespace {

using testing_support::DosLines;
using testing_support::Ending;
using testing_support::Lines;
using testing_support::PadTo;

// Adds the drop file helpers to the common fixture. The path and the sysop's name go into the
// shared state, while ports belong to the machine, so a test that swaps in another machine
// attaches its lines there instead of calling Line.
class TextDropFiles : public testing_support::DropFileTest {
 protected:
  // A fixture with some of its lines (1-based) replaced.
  std::string Edited(const std::string& fixture, std::vector<std::pair<int, std::string>> edits) {
    std::vector<std::string> lines = Lines(testing_support::Fixture(fixture));
    // Edits are applied in order, so a second edit of one line wins. The at() call throws for a
    // line number beyond the fixture, so an edit cannot silently miss or lengthen the file.
    for (const auto& [line, text] : edits)
      lines.at(line - 1) = text;
    return DosLines(lines);
  }
  // Writes the bytes under the given name and points the state at them. The sysop's first and last
  // name are set here because the readers build SysopName from the state and compare the caller
  // with it. Call this after resetting the door state, or the reset wipes all three.
  void UseDropFile(const std::string& name, const std::string& bytes) {
    s().DropFilePath = Put(name, bytes).string();
    s().SysopFirstName = "Felix";
    s().SysopLastName = "Ondrak";
  }
  // Attaches a port by its COM number. The machine counts ports from 0, so Line(2) attaches index
  // 1. It has to happen before the reader runs, since the reader opens the port itself.
  testing_support::ScriptedLine& Line(int com) {
    return testing_support::AttachScriptedLine(machine(), com - 1);
  }
};

TEST_F(TextDropFiles, DoorSysFillsEveryField) {
  auto& line = Line(2);
  UseDropFile("DOOR.SYS", testing_support::Fixture("doorsys/DOOR.SYS"));
  const Ending end = Run(ReadDoorSys);
  // An empty exit_code means the reader returned normally. Stopping here keeps a failed start from
  // showing up as dozens of wrong fields, and prints the reader's own message.
  ASSERT_FALSE(end.exit_code) << end.stderr_text;

  EXPECT_EQ(s().ComPort, 2);
  EXPECT_EQ(s().BaudRate, 2400);
  EXPECT_EQ(s().DataBits, 8);
  EXPECT_EQ(s().NodeNumber, 1);
  EXPECT_EQ(s().PortName, "");
  EXPECT_EQ(s().DisplayFlag, -1);
  EXPECT_EQ(s().PrinterFlag, 0);
  EXPECT_EQ(s().PageBell, -1);
  EXPECT_EQ(s().CallerAlarm, 0);
  EXPECT_EQ(s().CallerName, "JOHN Q PUBLIC");
  EXPECT_EQ(s().CallerFirstName, "JOHN");
  const CallerRecord& c = s().Caller;
  // Caller texts have a fixed width and are filled with blanks: the 15 characters of the city are
  // followed by 9 blanks to make 24. The comparison includes the blanks.
  EXPECT_EQ(c.City, "Springfield, IL         ");
  EXPECT_EQ(c.HomePhone, "217-555-0100 ");
  EXPECT_EQ(c.BusinessPhone, "217-555-0101 ");
  EXPECT_EQ(c.Password, "SECRET      ");
  EXPECT_EQ(c.SecurityLevel, 100);
  EXPECT_EQ(c.TimesOn, 42);
  EXPECT_EQ(c.LastDateOn, "01/15/24            ");
  EXPECT_EQ(s().MinutesAllowed, 60);
  EXPECT_EQ(s().AnsiMode, 1);
  EXPECT_EQ(c.ExpertMode, "Y");
  EXPECT_EQ(c.ConferenceFlags.Text().substr(0, 8), "1234567 ");
  EXPECT_EQ(c.Conference, 3);
  EXPECT_EQ(c.ExpirationText, "12/31/99  ");
  EXPECT_EQ(s().UserRecord, 17);
  EXPECT_EQ(c.Protocol, "Z    ");
  EXPECT_EQ(c.Uploads, 5);
  EXPECT_EQ(c.Downloads, 12);
  EXPECT_EQ(c.TotalDownloadBytes, 123456);
  EXPECT_EQ(c.DownloadLimitK, 2048);
  // Fields the file does not hold keep their zero bytes.
  EXPECT_EQ(c.Comment1.View(), std::string(30, '\0'));

  EXPECT_EQ(s().SysopName, "Felix Ondrak");
  EXPECT_EQ(s().CallerIsSysop, 0);
  EXPECT_EQ(s().LocalPrintOff, 0);
  EXPECT_EQ(s().LastColour, 7);
  // The logoff time is a minute of the day: entry at 12:00 is minute 720, and 60 minutes allowed
  // give 780, which is 13:00.
  EXPECT_EQ(s().LogoffMinute, 12 * 60 + 60);
  EXPECT_EQ(s().MinutesLeft, 60);
  EXPECT_EQ(s().EntryTime, "12:00");
  // The check comes before back(), which must not be called on an empty list. An empty list would
  // mean that the reader did not set up the port at all.
  ASSERT_FALSE(line.formats().empty());
  EXPECT_EQ(line.formats().back(), (platform::LineFormat{2400, 8, platform::Parity::kNone, 1}));
}

TEST_F(TextDropFiles, DoorSysAsRemoteAccessWritesIt) {
  auto& line = Line(1);
  UseDropFile("DOOR.SYS", testing_support::Fixture("doorsys_ra52/DOOR.SYS"));
  ASSERT_FALSE(Run(ReadDoorSys).exit_code);
  EXPECT_EQ(s().DisplayFlag, -1);
  EXPECT_EQ(s().PrinterFlag, 0);
  EXPECT_EQ(s().PageBell, -1);  // "Y": the sysop wants to be paged
  EXPECT_EQ(s().CallerAlarm, 0);
  // 65535 is the largest unsigned 16-bit number. Held in a signed 16-bit field it would turn into
  // -1, so the level needs the wider type.
  EXPECT_EQ(s().Caller.SecurityLevel, 65535);
  // Line 5 "Y": the port is locked at 19200.
  EXPECT_EQ(s().BaudRate, 19200);
  EXPECT_EQ(s().ComPort, 1);
  EXPECT_EQ(line.formats().back().baud, 19200);
  EXPECT_EQ(s().CallerIsSysop, 1);  // "Felix Ondrak" is the configured sysop
  EXPECT_EQ(s().MinutesAllowed, 90);
}

TEST_F(TextDropFiles, DoorSysSwitchesAsLettersOrNumbers) {
  // A lone Y or N, in either case and with blanks around it, is a letter switch giving -1 or 0.
  // Other text is read as a number: "1" stays 1 and is not turned into -1, words such as "Yes"
  // give 0, and a number too long for 32 bits stops at INT32_MAX.
  const struct {
    const char* item;
    int32_t value;
    // Tells the letter form from the numeric one where the values agree: "N" and "0" both give 0,
    // but only "N" sets this flag.
    bool yes_no;
  } cases[] = {
      {"Y", -1, true},  {"y", -1, true},    {" Y", -1, true},
      {"N", 0, true},   {"n ", 0, true},    {"-1", -1, false},
      {" 0", 0, false}, {"0", 0, false},    {"Yes", 0, false},
      {"YN", 0, false}, {"", 0, false},     {"X", 0, false},
      {"1", 1, false},  {"-1 ", -1, false}, {"99999999999999999999999999999999", INT32_MAX, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    const DoorSysSwitch sw = ParseDoorSysSwitch(c.item);
    EXPECT_EQ(sw.value, c.value);
    EXPECT_EQ(sw.yes_no, c.yes_no);
  }
}

TEST_F(TextDropFiles, DoorSysPortSpeedAndLineVariations) {
  // The unedited fixture is COM2 at 2400 with 8 data bits. Local use is shown by BaudRate 1,
  // whether it comes from COM0 or from a speed of 1, and COM0 wins over a locked port. A speed of
  // 1 keeps port number 2 in the state although no port is opened. Seven data bits bring even
  // parity with them, as no edit names a parity.
  const struct {
    const char* what;
    std::vector<std::pair<int, std::string>> edits;
    int com;  // the line to attach, 0 for none
    int32_t baud;
    int32_t port;
    // The last format the port was given. It is compared only when a line is attached, so the
    // local cases leave it empty.
    platform::LineFormat format;
  } cases[] = {
      {"COM0 is local", {{1, "COM0:"}}, 0, 1, 0, {}},
      {"COM0 with a locked port stays local", {{1, "COM0:"}, {5, "Y"}}, 0, 1, 0, {}},
      {"a locked port",
       {{1, "COM2:"}, {5, " Y"}},
       2,
       19200,
       2,
       {19200, 8, platform::Parity::kNone, 1}},
      {"speed 1 is local", {{2, "1"}}, 0, 1, 2, {}},
      {"38400", {{2, "38400"}}, 2, 38400, 2, {38400, 8, platform::Parity::kNone, 1}},
      {"115200", {{2, "115200"}}, 2, 115200, 2, {115200, 8, platform::Parity::kNone, 1}},
      {"7 data bits, even parity", {{3, "7"}}, 2, 2400, 2, {2400, 7, platform::Parity::kEven, 1}},
      {"a speed with blanks", {{2, " 9600 "}}, 2, 9600, 2, {9600, 8, platform::Parity::kNone, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without the reset, a value left by the case before could satisfy a check that this case's
    // reader should have earned.
    TheDoorState() = DoorState{};
    // A new machine for each case starts without the ports of the last one. It must outlive the
    // checks below, which still look at its line.
    testing_support::ScopedTestMachine fresh;
    // The local cases attach nothing, so a reader that tried to open a port would fail the exit
    // code check below.
    testing_support::ScriptedLine* line =
        c.com ? &testing_support::AttachScriptedLine(fresh.machine(), c.com - 1) : nullptr;
    UseDropFile("DOOR.SYS", Edited("doorsys/DOOR.SYS", c.edits));
    const Ending end = Run(ReadDoorSys);
    ASSERT_FALSE(end.exit_code) << end.stderr_text;
    EXPECT_EQ(s().BaudRate, c.baud);
    EXPECT_EQ(s().ComPort, c.port);
    if (line != nullptr) {
      ASSERT_FALSE(line->formats().empty());
      EXPECT_EQ(line->formats().back(), c.format);
    }
  }
}

// The speeds hosts write (ENiGMA 57600, modems 14400 to 33600, none at
// all) never fail a page: on a socket or pipe the rate is only a figure, on
// a serial device the nearest rate the UART runs at, with a word on stderr.
TEST_F(TextDropFiles, EverySpeedOpensThePort) {
  // The speeds 14400 and 28800 lie exactly between two rates and go up: 14400 is 4800 away from
  // both 9600 and 19200 and opens at 19200, and 28800 is 9600 away from both 19200 and 38400 and
  // opens at 38400. A speed of 0 or an empty line gives no rate to be near to, and opens at
  // 115200.
  const struct {
    const char* speed;
    int32_t programmed;
  } cases[] = {{"57600", 57600}, {"14400", 19200}, {"28800", 38400},  {"33600", 38400},
               {"0", 115200},    {"", 115200},     {"115200", 115200}};
  for (const bool serial : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.speed << (serial ? " on a serial device" : ""));
      TheDoorState() = DoorState{};
      testing_support::ScopedTestMachine fresh;
      testing_support::ScriptedLine& line = testing_support::AttachScriptedLine(fresh.machine(), 1);
      // The kind of device must be set before Run, because the port is opened, and any message
      // written, while the reader runs.
      line.SetSerialDevice(serial);
      UseDropFile("DOOR.SYS", Edited("doorsys/DOOR.SYS", {{2, c.speed}}));
      const Ending end = Run(ReadDoorSys);
      ASSERT_FALSE(end.exit_code) << end.stderr_text;
      ASSERT_FALSE(line.formats().empty());
      EXPECT_EQ(line.formats().back().baud, c.programmed);
      // Compares text with text, so "0" and the empty line count as inexact although they are no
      // real speeds.
      const bool exact = std::to_string(c.programmed) == c.speed;
      // The message is expected only when a serial device runs at another rate than the file asks
      // for. It quotes the rate kept in the state, so for 14400 it names 14400 as asked for and
      // 19200 as opened. On a socket or pipe the same rate is programmed without a word.
      EXPECT_EQ(end.stderr_text, serial && !exact
                                     ? "COM2: " + std::to_string(s().BaudRate) +
                                           " bit/s is no rate of the port; opened at " +
                                           std::to_string(c.programmed) + "\n"
                                     : "");
    }
  }
}

TEST_F(TextDropFiles, PortTheDriverRefusesEndsStartUp) {
  // The two refusals carry different driver codes: -4 for a data size the port cannot take, -1 for
  // a port that is not there.
  const struct {
    const char* what;
    std::vector<std::pair<int, std::string>> edits;
    const char* message;
  } cases[] = {
      {"6 data bits", {{3, "6"}}, "Error -4  opening comm port"},
      {"no such port", {{1, "COM3:"}}, "Error -1  opening comm port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TheDoorState() = DoorState{};
    testing_support::ScopedTestMachine fresh;
    // Only COM2 exists on this machine, which is what makes COM3 in the second case a missing
    // port.
    testing_support::AttachScriptedLine(fresh.machine(), 1);
    UseDropFile("DOOR.SYS", Edited("doorsys/DOOR.SYS", c.edits));
    const Ending end = Run(ReadDoorSys);
    ASSERT_TRUE(end.exit_code);
    // The program ends with code 0 even though the port was refused. A caller of the program
    // learns of the failure from the message, not from the exit code.
    EXPECT_EQ(*end.exit_code, 0);
    EXPECT_EQ(end.stderr_text, std::string(c.message) + "\n");
    // The screen is read from the case's own machine, since the reader ran while that one was in
    // place. The same text has to appear there and on stderr.
    const platform::Screen& screen = fresh.machine().bios().screen();
    EXPECT_EQ(testing_support::Line(screen, 1), c.message);
    EXPECT_EQ(testing_support::AttrAt(screen, 1, 1), 0x0C);  // light red on black
  }
}

// DOOR.SYS is read by line: hosts write commas inside lines (a city
// "Town, ST", a conference list "1,2,3"), and no comma moves a value.
TEST_F(TextDropFiles, DoorSysCommasInEveryTextLineStayInTheirLines) {
  UseDropFile("DOOR.SYS", Edited("doorsys/DOOR.SYS", {{1, "COM0:"},
                                                      {10, "PUBLIC,JOHN"},
                                                      {11, "Springfield, IL, USA"},
                                                      {12, "217,555,0100"},
                                                      {13, "217,555,0101"},
                                                      {14, "SE,CRET"},
                                                      {17, "01/15/24,x"},
                                                      {21, "Y,"},
                                                      {22, "1,2,3,4,5,6,7"},
                                                      {24, "12/31/99,"},
                                                      {26, "Z,"}}));
  ASSERT_FALSE(Run(ReadDoorSys).exit_code);
  EXPECT_EQ(s().CallerName, "PUBLIC,JOHN");
  EXPECT_EQ(s().Caller.City, PadTo("Springfield, IL, USA", 24));
  EXPECT_EQ(s().Caller.HomePhone, PadTo("217,555,0100", 13));
  EXPECT_EQ(s().Caller.BusinessPhone, PadTo("217,555,0101", 13));
  EXPECT_EQ(s().Caller.Password, PadTo("SE,CRET", 12));
  // The numeric lines between the edited ones are checked too: had a comma split a line, the
  // values after it would have moved up by one and these would be wrong.
  EXPECT_EQ(s().Caller.SecurityLevel, 100);
  EXPECT_EQ(s().Caller.TimesOn, 42);
  EXPECT_EQ(s().Caller.LastDateOn, PadTo("01/15/24,x", 20));
  EXPECT_EQ(s().MinutesAllowed, 60);
  EXPECT_EQ(s().AnsiMode, 1);
  EXPECT_EQ(s().Caller.ConferenceFlags, PadTo("1,2,3,4,5,6,7", 50));
  EXPECT_EQ(s().Caller.Conference, 3);
  EXPECT_EQ(s().UserRecord, 17);
  // The comma counts as an ordinary character and takes one of the five places, leaving three
  // blanks of fill.
  EXPECT_EQ(s().Caller.Protocol, "Z,   ");
  EXPECT_EQ(s().Caller.DownloadLimitK, 2048);
}

TEST_F(TextDropFiles, NumbersWiderThanSixteenBitsAndTooLongForAny) {
  // 65535, 100000 and -40000 all lie outside the signed 16-bit range of -32768 to 32767 and must
  // arrive unchanged. The conference number has 40 digits, more than 32 bits can hold, and has to
  // stop at INT32_MAX instead of wrapping round.
  UseDropFile("DOOR.SYS",
              Edited("doorsys/DOOR.SYS", {{1, "COM0:"},
                                          {15, "65535"},
                                          {16, "100000"},
                                          {23, "1234567890123456789012345678901234567890"},
                                          {27, "-40000"}}));
  ASSERT_FALSE(Run(ReadDoorSys).exit_code);
  EXPECT_EQ(s().Caller.SecurityLevel, 65535);
  EXPECT_EQ(s().Caller.TimesOn, 100000);
  EXPECT_EQ(s().Caller.Conference, INT32_MAX);
  EXPECT_EQ(s().Caller.Uploads, -40000);
}

TEST_F(TextDropFiles, CallInfoFillsEveryField) {
  auto& line = Line(1);
  UseDropFile("CALLINFO.BBS", testing_support::Fixture("callinfo/CALLINFO.BBS"));
  ASSERT_FALSE(Run(ReadCallInfo).exit_code);
  const CallerRecord& c = s().Caller;
  EXPECT_EQ(s().CallerName, "JANE DOE");
  EXPECT_EQ(s().CallerFirstName, "JANE");
  EXPECT_EQ(s().BaudRate, 9600);
  EXPECT_EQ(s().ComPort, 1);
  EXPECT_EQ(c.City, PadTo("Anytown, OH", 24));
  EXPECT_EQ(c.SecurityLevel, 50);
  EXPECT_EQ(s().MinutesAllowed, 45);
  EXPECT_EQ(s().AnsiMode, 1);
  EXPECT_EQ(c.Password, "PASSWORD    ");
  EXPECT_EQ(s().UserRecord, 12);
  EXPECT_EQ(c.MinutesUsedToday, 15);
  EXPECT_EQ(c.DoorStartTime, "14:05");
  EXPECT_EQ(c.LogonTime, "13:50");
  EXPECT_EQ(c.CallInfoLine13, 0);
  EXPECT_EQ(c.CallInfoLine14, 0);
  EXPECT_EQ(c.DownloadLimitK, 1024);
  EXPECT_EQ(c.TotalDownloadBytes, 4096);
  EXPECT_EQ(c.HomePhone, "555-0123     ");
  EXPECT_EQ(c.LastDateOn, PadTo("01/14/24", 20));
  EXPECT_EQ(c.ExpertMode, "Y");
  EXPECT_EQ(c.Protocol, "X    ");
  EXPECT_EQ(c.DirScanDate, "01/10/24  ");
  EXPECT_EQ(c.TimesOn, 33);
  EXPECT_EQ(c.PageLength, 24);
  EXPECT_EQ(c.CallInfoLine24, 0);
  EXPECT_EQ(c.Uploads, 2);
  EXPECT_EQ(c.Downloads, 7);
  EXPECT_EQ(s().DataBits, 8);
  EXPECT_EQ(s().PageBell, 0);
  EXPECT_EQ(s().CallerAlarm, 0);
  EXPECT_EQ(s().NodeNumber, 1);
  EXPECT_EQ(s().PortName, "");
  EXPECT_EQ(line.formats().back(), (platform::LineFormat{9600, 8, platform::Parity::kNone, 1}));
}

TEST_F(TextDropFiles, CallInfoSpeedCodesLocalAndSevenBits) {
  const struct {
    std::vector<std::pair<int, std::string>> edits;
    int32_t baud;
    int32_t port;
    int32_t data_bits;
    bool refused;
  } cases[] = {
      {{{2, "0"}}, 2400, 1, 8, false},
      {{{2, "1"}}, 300, 1, 8, false},
      {{{2, "2"}}, 1200, 1, 8, false},
      {{{2, "3"}}, 9600, 1, 8, false},
      {{{2, "4"}}, 0, 1, 8, false},  // no speed: the port opens at the nominal rate
      {{{2, "4"}, {28, "LOCAL"}}, 1, 0, 8, false},
      {{{28, "LOCAL"}, {29, "COM2"}}, 1, 0, 8, false},
      {{{27, "7"}}, 9600, 1, 7, false},
      {{{29, "COM2"}}, 9600, 2, 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.edits[0].first << " " << c.edits[0].second);
    TheDoorState() = DoorState{};
    testing_support::ScopedTestMachine fresh;
    testing_support::AttachScriptedLine(fresh.machine(), 0);
    testing_support::AttachScriptedLine(fresh.machine(), 1);
    UseDropFile("CALLINFO.BBS", Edited("callinfo/CALLINFO.BBS", c.edits));
    const Ending end = Run(ReadCallInfo);
    EXPECT_EQ(end.exit_code.has_value(), c.refused) << end.stderr_text;
    EXPECT_EQ(s().BaudRate, c.baud);
    EXPECT_EQ(s().ComPort, c.port);
    EXPECT_EQ(s().DataBits, c.data_bits);
  }
  UseDropFile("CALLINFO.BBS", Edited("callinfo/CALLINFO.BBS", {{19, "NOVICE"}, {28, "LOCAL"}}));
  ASSERT_FALSE(Run(ReadCallInfo).exit_code);
  EXPECT_EQ(s().Caller.ExpertMode, "N");
}

TEST_F(TextDropFiles, DorInfoFillsItsFields) {
  auto& line = Line(2);
  UseDropFile("DORINFO1.DEF", testing_support::Fixture("dorinfo/DORINFO1.DEF"));
  ASSERT_FALSE(Run(ReadDorInfo).exit_code);
  EXPECT_EQ(s().ComPort, 2);
  EXPECT_EQ(s().BaudRate, 2400);
  EXPECT_EQ(s().DataBits, 8);
  EXPECT_EQ(s().CallerFirstName, "JOE");
  // The full name is put together from two lines of the file, with one blank between them, while
  // CallerFirstName keeps the first of them alone.
  EXPECT_EQ(s().CallerName, "JOE CALLER");
  EXPECT_EQ(s().Caller.City, PadTo("Smalltown, TX", 24));
  EXPECT_EQ(s().AnsiMode, 1);
  EXPECT_EQ(s().Caller.SecurityLevel, 30);
  EXPECT_EQ(s().MinutesAllowed, 60);
  EXPECT_EQ(s().NodeNumber, 1);
  EXPECT_EQ(s().PageBell, 0);
  EXPECT_EQ(s().PortName, "");
  // The sysop's name comes from the configuration, not lines 2 and 3.
  EXPECT_EQ(s().SysopName, "Felix Ondrak");
  EXPECT_EQ(line.formats().back(), (platform::LineFormat{2400, 8, platform::Parity::kNone, 1}));
}

TEST_F(TextDropFiles, DorInfoOfRemoteAccessOpensItsPort) {
  auto& line = Line(1);
  UseDropFile("DORINFO1.DEF", testing_support::Fixture("dorinfo_ra/DORINFO1.DEF"));
  const Ending end = Run(ReadDorInfo);
  ASSERT_FALSE(end.exit_code) << end.stderr_text;
  EXPECT_EQ(s().BaudRate, 38400);
  EXPECT_EQ(s().DataBits, 8);
  EXPECT_EQ(s().ComPort, 1);
  EXPECT_EQ(s().CallerName, "ESTELLE VANTREE");
  EXPECT_EQ(line.formats().back(), (platform::LineFormat{38400, 8, platform::Parity::kNone, 1}));
}

// Every graphics value hosts write for ANSI gives ANSI: 1 (Synchronet,
// WWIV, RemoteAccess), 2 (ENiGMA, and AVATAR elsewhere), 3 (ANSI with AVATAR).
TEST_F(TextDropFiles, DorInfoGraphicsValues) {
  // A number above zero means ANSI, whatever its size, and blanks around it do not matter. Zero, a
  // negative number, an empty line and a word, even the word "ANSI", all mean none.
  const struct {
    const char* graphics;
    int32_t ansi;
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 1}, {" 3 ", 1}, {"", 0}, {"-1", 0}, {"ANSI", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.graphics);
    TheDoorState() = DoorState{};
    testing_support::ScopedTestMachine fresh;
    testing_support::AttachScriptedLine(fresh.machine(), 1);
    UseDropFile("DORINFO1.DEF", Edited("dorinfo/DORINFO1.DEF", {{10, c.graphics}}));
    ASSERT_FALSE(Run(ReadDorInfo).exit_code);
    EXPECT_EQ(s().AnsiMode, c.ansi);
  }
}

// The DOOR.SYS of today's hosts: 52 lines, the page length on line 21.
TEST_F(TextDropFiles, DoorSysInTheStandardLayout) {
  auto& line = Line(1);
  UseDropFile("DOOR.SYS", testing_support::Fixture("../hosts/enigma/DOOR.SYS"));
  const Ending end = Run(ReadDoorSys);
  ASSERT_FALSE(end.exit_code) << end.stderr_text;
  const CallerRecord& c = s().Caller;
  EXPECT_EQ(s().ComPort, 1);
  EXPECT_EQ(s().BaudRate, 57600);  // line 5, the rate the port runs at
  EXPECT_EQ(s().NodeNumber, 2);
  EXPECT_EQ(s().PageBell, -1);
  EXPECT_EQ(s().CallerName, "Cornelius Brandt");
  EXPECT_EQ(c.City, PadTo("Tillerton, ME", 24));
  EXPECT_EQ(s().MinutesAllowed, 256);
  EXPECT_EQ(s().AnsiMode, 1);
  EXPECT_EQ(c.PageLength, 25);
  EXPECT_EQ(c.ExpertMode, "N");
  EXPECT_EQ(c.ConferenceFlags, PadTo("1,2,3,4,5,6,7", 50));
  EXPECT_EQ(c.Conference, 1);
  EXPECT_EQ(c.ExpirationText, PadTo("01/01/99", 10));
  EXPECT_EQ(s().UserRecord, 7);
  EXPECT_EQ(c.Protocol, PadTo("Z", 5));
  EXPECT_EQ(c.DownloadLimitK, 999999);
  ASSERT_FALSE(line.formats().empty());
  EXPECT_EQ(line.formats().back().baud, 57600);
}

// The same file written in the older layout the door wrote itself (no page
// length) still reads the same; the line 21 of each tells them apart.
TEST_F(TextDropFiles, DoorSysLayoutsAreToldApartByLineTwentyOne) {
  EXPECT_EQ(&DoorSysFormat("25"), &DoorSysFormat(" 24 "));
  EXPECT_NE(&DoorSysFormat("25"), &DoorSysFormat("Y"));
  EXPECT_EQ(&DoorSysFormat("Y"), &DoorSysFormat(""));
  EXPECT_EQ(&DoorSysFormat("N"), &DoorSysFormat("2a"));
  // The two layouts differ in length by one field, the page length: 31 lines against 30.
  EXPECT_EQ(DoorSysFormat("25").fields.size(), 31u);
  EXPECT_EQ(DoorSysFormat("N").fields.size(), 30u);

  std::vector<std::string> lines = Lines(testing_support::Fixture("../hosts/enigma/DOOR.SYS"));
  lines.erase(lines.begin() + 20);  // no page length: the older layout
  // Cut to the 30 lines that the older layout reads, so the test also shows that nothing after
  // them is needed.
  lines.resize(30);
  Line(1);
  UseDropFile("DOOR.SYS", DosLines(lines));
  ASSERT_FALSE(Run(ReadDoorSys).exit_code);
  // No line supplies a page length in this layout, so the field keeps the 0 it started with.
  EXPECT_EQ(s().Caller.PageLength, 0);
  EXPECT_EQ(s().Caller.ExpertMode, "N");
  EXPECT_EQ(s().Caller.ConferenceFlags, PadTo("1,2,3,4,5,6,7", 50));
  EXPECT_EQ(s().UserRecord, 7);
  EXPECT_EQ(s().Caller.DownloadLimitK, 999999);
}

// A byte order mark before line 1 is no part of the port; LF-only lines
// (Synchronet and WWIV on Linux) read as CR LF ones do.
TEST_F(TextDropFiles, DoorSysWithAByteOrderMarkAndLfOnlyLines) {
  Line(1);
  std::string bytes = testing_support::Fixture("../hosts/wwiv/DOOR.SYS");
  UseDropFile("DOOR.SYS", "\xEF\xBB\xBF" + bytes);
  ASSERT_FALSE(Run(ReadDoorSys).exit_code);
  EXPECT_EQ(s().ComPort, 1);  // "COM1", without the colon
  EXPECT_EQ(s().BaudRate, 33600);
  EXPECT_EQ(s().NodeNumber, 2);
  EXPECT_EQ(s().PageBell, 0);
  EXPECT_EQ(s().Caller.City, PadTo("Tillerton, ME", 24));
  EXPECT_EQ(s().Caller.ConferenceFlags, PadTo("1,2,3", 50));
  EXPECT_EQ(s().Caller.PageLength, 24);
}

TEST_F(TextDropFiles, DorInfoSpeedLine) {
  // The speed must start in the first column: a leading blank gives 0, while a doubled blank after
  // the speed or one before the data bits does no harm. The data bits are found behind commas or
  // blanks alike, and a bare speed implies 8. The parser does not judge what it reads, so 9 data
  // bits are passed on as 9.
  const struct {
    const char* line;
    int32_t baud, data_bits;
  } cases[] = {
      {"2400 BAUD,N,8,1", 2400, 8},
      {"2400 BAUD-R,N,8,1", 2400, 8},
      {"38400 BAUD-R,N,8,1", 38400, 8},
      {"0 BAUD,N,8,1", 0, 8},
      {"19200 BAUD,E,7,1", 19200, 7},
      {"2400 BPS,N, 8,1", 2400, 8},
      {"2400 BAUD,N,8", 2400, 8},
      {"2400 BAUD,N,,1", 2400, 0},
      {"9600 BAUD,N,9,1", 9600, 9},
      {"2400 BAUD N 8 1", 2400, 8},
      {"2400 X", 2400, 0},
      {"2400", 2400, 8},  // a bare speed, as ENiGMA writes it
      {"", 0, 0},
      {"LOCAL", 0, 8},
      {" 2400 BAUD,N,8,1", 0, 8},
      {"2400  BAUD,N,8,1", 2400, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const DorInfoSpeed speed = ParseDorInfoSpeed(c.line);
    EXPECT_EQ(speed.baud, c.baud);
    EXPECT_EQ(speed.data_bits, c.data_bits);
  }
}

TEST_F(TextDropFiles, DorInfoSpeedZeroIsLocal) {
  // A speed of 0 in this format means a local caller, and no port is attached here to prove that
  // none is opened. In DOOR.SYS a speed of 0 is only an unknown speed, and the port is still
  // opened.
  UseDropFile("DORINFO1.DEF", Edited("dorinfo/DORINFO1.DEF", {{5, "0 BAUD,N,8,1"}}));
  ASSERT_FALSE(Run(ReadDorInfo).exit_code);
  EXPECT_EQ(s().BaudRate, 1);
  EXPECT_EQ(s().ComPort, 0);
  EXPECT_EQ(s().DataBits, 8);
}

TEST_F(TextDropFiles, FileEndingEarlyNamesTheMissingLineAndChangesNothing) {
  const struct {
    const char* fixture;
    const char* name;
    void (*read)();
    int keep_lines;
    int missing;
  } cases[] = {
      {"doorsys/DOOR.SYS", "DOOR.SYS", ReadDoorSys, 25, 26},
      {"doorsys/DOOR.SYS", "DOOR.SYS", ReadDoorSys, 0, 1},
      {"callinfo/CALLINFO.BBS", "CALLINFO.BBS", ReadCallInfo, 28, 29},
      {"dorinfo/DORINFO1.DEF", "DORINFO1.DEF", ReadDorInfo, 11, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TheDoorState() = DoorState{};
    std::vector<std::string> lines = Lines(testing_support::Fixture(c.fixture));
    lines.resize(c.keep_lines);
    UseDropFile(c.name, DosLines(lines));
    // Taken before the reader runs, so the last check of the loop can show that a failed read
    // leaves the drop file itself as it was.
    const std::string before = Get(c.name);
    const Ending end = Run(c.read);
    ASSERT_TRUE(end.exit_code);
    EXPECT_EQ(end.stderr_text, "Drop file ( " + s().DropFilePath + " ) ends before line " +
                                   std::to_string(c.missing) + "!\n");
    // The name stands well within the 25 lines kept of DOOR.SYS, yet it must not reach the state.
    // A reader therefore has to see all its lines before it stores the first value.
    EXPECT_EQ(s().CallerName, "");
    EXPECT_EQ(s().Caller.City.View(), std::string(24, '\0'));
    EXPECT_EQ(Get(c.name), before);
  }
}

TEST_F(TextDropFiles, MissingOrUnreadableDropFile) {
  // The path is set by hand because UseDropFile would create the file.
  s().DropFilePath = (dir() / "DOOR.SYS").string();
  Ending end = Run(ReadDoorSys);
  ASSERT_TRUE(end.exit_code);
  EXPECT_EQ(end.stderr_text, "Could not find ( " + s().DropFilePath + " )!\n");
  EXPECT_EQ(testing_support::Line(machine().bios().screen(), 1),
            "Could not find ( " + s().DropFilePath + " )!");

  // A directory of that name exists but is no file.
  std::filesystem::create_directory(dir() / "DOOR.SYS");
  end = Run(ReadDoorSys);
  ASSERT_TRUE(end.exit_code);
  // A search with rfind that may start only at position 0 is a test for a prefix. What follows the
  // prefix is left open.
  EXPECT_EQ(end.stderr_text.rfind("Could not read ( " + s().DropFilePath + " )!", 0), 0u)
      << end.stderr_text;

  // A missing directory on the way is not found either.
  s().DropFilePath = (dir() / "NODE9" / "DOOR.SYS").string();
  end = Run(ReadDoorSys);
  EXPECT_EQ(end.stderr_text, "Could not find ( " + s().DropFilePath + " )!\n");
}

TEST_F(TextDropFiles, AnyBytesAreReadByTheRulesWithoutHarm) {
  // Far longer than a line of any real drop file, so it exercises the limit on the text kept from
  // one line.
  std::string huge_line(200000, 'A');
  std::string junk;
  // Since 131 is odd, 256 steps in a row run through all 256 byte values once, starting 7, 138,
  // 13. The junk thus holds line ends, quotes, commas and zero bytes at fixed places, and a
  // failure can be repeated.
  for (int i = 0; i < 5000; ++i)
    junk += static_cast<char>((i * 131 + 7) & 0xFF);
  // The cases with 40 equal lines have enough lines for the longest layout, 31, so the readers get
  // past the check for a short file and have to deal with the contents.
  const std::string cases[] = {
      huge_line,
      DosLines(std::vector<std::string>(40, huge_line)),
      junk,
      std::string(10000, '\0'),
      std::string(5000, '\n'),
      std::string(5000, '\r'),
      std::string(5000, ','),
      std::string(5000, '"'),
      DosLines(std::vector<std::string>(40, "COM0:,\"unclosed")),
  };
  for (void (*read)() : {ReadDoorSys, ReadCallInfo, ReadDorInfo}) {
    for (const std::string& bytes : cases) {
      TheDoorState() = DoorState{};
      // One neutral name serves all three readers: the function that is called decides the format,
      // not the name of the file.
      UseDropFile("DROP.TXT", bytes);
      const Ending end = Run(read);
      // Both outcomes are allowed for such input, a normal return or an ending. An ending without
      // any message is not.
      if (end.exit_code) {
        EXPECT_FALSE(end.stderr_text.empty());
      }
      // DORINFO1.DEF joins two lines into the name.
      EXPECT_LE(s().CallerName.size(), 2 * platform::TextReader::kMaxText + 1);
    }
  }
}

}  // namespace
}  // namespace kit
