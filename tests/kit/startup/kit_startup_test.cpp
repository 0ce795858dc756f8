/*
 * Checks KitStartup from the command line to the point where the door itself reads on, along with
 * the small functions that pick the kind of BBS and the speeds. Tests that get as far as a caller
 * write a configuration file whose first line names a drop file, call KitStartup inside Run, and
 * then look at the exit code and stderr in the Ending or at the shared door state. A good start
 * leaves the configuration file open behind its fourth line. SetUp clears the door state once for
 * a test, so a test that starts a second caller resets TheDoorState itself.
 */
#include "kit/startup/kit_startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/names.h"
#include "platform/host/console.h"
#include "platform/host/host.h"
#include "tests/kit/startup/drop_file_fixture.h"
#include "tests/support/scripted_line.h"

namespace kit {
namespace {

using testing_support::DosLines;
using testing_support::Ending;

class KitStartupTest : public testing_support::DropFileTest {
 protected:
  // A configuration file with the kit's four lines and two of the door's.
  std::string Config(const std::string& drop_file) {
    return DosLines({drop_file, "Copper Kettle BBS", "Lionel", "Brisk", "door line 5", "6"});
  }
  // A host path as the command line writes it: upper case, as DOS sees it.
  std::string Upper(std::string text) {
    // The loop changes the parameter, which is a copy, so the caller's path keeps the case it has
    // on disk.
    for (char& c : text)
      c = platform::DosUpper(c);
    return text;
  }
  const platform::Screen& screen() { return machine().bios().screen(); }
};

TEST_F(KitStartupTest, NoConfigurationFileGiven) {
  // A tail of nothing but blanks must count as no file name, just like an empty one.
  for (const char* command : {"", "   "}) {
    SCOPED_TRACE(command);
    platform::Screen& screen = machine().bios().screen();
    // The screen is wiped for each command; otherwise rows 1 and 2 could still hold the message of
    // the pass before.
    screen = platform::Screen{};
    const Ending end = Run([&] { KitStartup(command); });
    // This must be an ASSERT: the next line dereferences the optional, which is empty when the
    // step returned normally.
    ASSERT_TRUE(end.exit_code);
    EXPECT_EQ(*end.exit_code, 0);
    EXPECT_EQ(end.stderr_text, "No configuration file given!\nExample: DOOR DOORCONF.CFG\n");
    EXPECT_EQ(testing_support::Line(screen, 1), "No configuration file given!");
    EXPECT_EQ(testing_support::AttrAt(screen, 1, 1), 0x0C);  // light red
    EXPECT_EQ(testing_support::Line(screen, 2), "Example: DOOR DOORCONF.CFG");
    EXPECT_EQ(testing_support::AttrAt(screen, 2, 1), 0x0E);  // yellow
  }
}

TEST_F(KitStartupTest, MissingConfigurationFileShowsOnlyItsName) {
  // The name is the first word: the leading blanks are skipped, RBBS and the words after it stay
  // out of the message, and the name is quoted in upper case.
  const Ending end = Run([&] { KitStartup("  nope.cfg RBBS and more"); });
  ASSERT_TRUE(end.exit_code);
  EXPECT_EQ(end.stderr_text, "Configuration file ( NOPE.CFG ) not found!\n");
  EXPECT_EQ(testing_support::AttrAt(screen(), 1, 1), 0x0C);
}

TEST_F(KitStartupTest, ConfigurationFileEndingEarlyNamesTheLine) {
  const struct {
    std::string bytes;
    int missing;
  } cases[] = {
      {"", 1},
      {DosLines({"C:\\BBS\\DOOR.SYS"}), 2},
      {DosLines({"C:\\BBS\\DOOR.SYS", "BBS", "Lionel"}), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    // The message quotes the name in upper case, so the expected text is built from the same
    // upper-case path.
    const std::string name = Upper(Put("SHORT.CFG", c.bytes).string());
    const Ending end = Run([&] { KitStartup(name); });
    ASSERT_TRUE(end.exit_code);
    EXPECT_EQ(end.stderr_text, "Configuration file ( " + name + " ) ends before line " +
                                   std::to_string(c.missing) + "!\n");
  }
  // A directory is no configuration file either.
  std::filesystem::create_directory(dir() / "DIR.CFG");
  const std::string name = Upper((dir() / "DIR.CFG").string());
  const Ending end = Run([&] { KitStartup(name); });
  ASSERT_TRUE(end.exit_code);
  // rfind with position 0 can match only at the start, so this is a test for a prefix. What
  // follows the prefix is left open and is printed if the check fails.
  EXPECT_EQ(end.stderr_text.rfind("Could not read configuration file ( " + name + " )!", 0), 0u)
      << end.stderr_text;
}

// Editors on Linux start a file with a UTF-8 byte order mark: it is no part
// of the drop file's name. A configuration of junk is quoted short and
// clean, so it cannot fill the sysop's terminal or send it sequences.
TEST_F(KitStartupTest, AByteOrderMarkIsSkippedAndJunkIsQuotedShortAndClean) {
  const std::string drop =
      Put("RA/NODE1/DORINFO1.DEF", DosLines({"BBS", "A", "B", "COM1", "0 BAUD,N,8,1", "0", "TOBIAS",
                                             "KALE", "Here", "1", "20", "45"}))
          .string();
  // The three mark bytes stand directly before the drop file's path. If they were kept, the path
  // would name no file and this start would end the program.
  const std::string name = Upper(Put("BOM.CFG", "\xEF\xBB\xBF" + Config(drop)).string());
  ASSERT_FALSE(Run([&] { KitStartup(name); }).exit_code);
  EXPECT_EQ(TheDoorState().DropFilePath, drop);
  EXPECT_EQ(TheDoorState().CallerName, "TOBIAS KALE");

  // The junk is an escape sequence of four bytes followed by 4096 letters, so one line tests both
  // the replacing of control bytes and the cutting.
  std::string junk = "\x1b[2J";
  for (int i = 0; i < 4096; ++i)
    junk += static_cast<char>('A' + i % 26);
  // Three short lines follow the junk. Without them the start would stop at a missing line and
  // never come to look for the drop file.
  const std::string junk_name = Upper(Put("JUNK.CFG", junk + "\r\nx\r\ny\r\nz\r\n").string());
  const Ending end = Run([&] { KitStartup(junk_name); });
  ASSERT_TRUE(end.exit_code);
  // The escape byte shows as a question mark. The literal has 82 characters, 4 and three alphabets
  // of 26; cut to 80 it ends in X, and three dots mark the cut.
  const std::string shown =
      "?[2JABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ";
  EXPECT_EQ(end.stderr_text, "Could not find ( " + shown.substr(0, 80) + "... )!\n");
}

TEST_F(KitStartupTest, KindFromTheDropFileNameAndTheKeywords) {
  // PCB14 is the answer when neither name nor keyword fits. A name must stand at the very end of
  // the path, so a trailing blank or an extra letter loses the match, while a keyword may stand
  // anywhere in the command, even in the directory of the configuration file. With two keywords
  // the order in the command does not matter: WILDCAT beats DOORSYS both ways round.
  const struct {
    const char* drop_file;
    const char* command;
    const char* kind;
  } cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", "BELLHOP.CFG", "PCB14"},
      {"C:\\BBS\\DOOR.SYS", "BELLHOP.CFG", "DOORSYS"},
      {"C:\\WC\\CALLINFO.BBS", "BELLHOP.CFG", "WILDCAT"},
      {"C:\\RA\\DORINFO1.DEF", "BELLHOP.CFG", "RBBS"},
      {"C:\\BBS\\door.sys", "BELLHOP.CFG", "PCB14"},   // the comparison is exact
      {"C:\\BBS\\DOOR.SYS ", "BELLHOP.CFG", "PCB14"},  // a blank after the name
      {"C:\\BBS\\DOOR.SYSX", "BELLHOP.CFG", "PCB14"},
      {"OOR.SYS", "BELLHOP.CFG", "PCB14"},
      {"", "BELLHOP.CFG", "PCB14"},
      {"C:\\PCB\\PCBOARD.SYS", "BELLHOP.CFG RBBS", "RBBS"},  // keywords win
      {"C:\\PCB\\PCBOARD.SYS", "C:\\WILDCAT\\BELLHOP.CFG", "WILDCAT"},
      {"C:\\PCB\\PCBOARD.SYS", "BELLHOP.CFG DOORSYS WILDCAT", "WILDCAT"},
      {"C:\\PCB\\PCBOARD.SYS", "BELLHOP.CFG WILDCAT DOORSYS", "WILDCAT"},  // by the list
      {"C:\\PCB\\PCBOARD.SYS", "BELLHOP.CFG PCB121", "PCB121"},
      {"C:\\PCB\\PCBOARD.SYS", "BELLHOP.CFG PCB122 PCB121", "PCB122"},
      {"C:\\BBS\\DOOR.SYS", "BELLHOP.CFG XRBBSX", "RBBS"},   // anywhere, even in a word
      {"C:\\BBS\\DOOR.SYS", "BELLHOP.CFG rbbs", "DOORSYS"},  // the line is upper case first
      // DOOR32.SYS is written in lower case where names have a case.
      {"node2/door32.sys", "BELLHOP.CFG", "DOOR32"},
      {"C:\\BBS\\DOOR32.SYS", "BELLHOP.CFG", "DOOR32"},
      {"/sbbs/node1/Door32.Sys", "BELLHOP.CFG", "DOOR32"},
      {"node2/door32.sys ", "BELLHOP.CFG", "PCB14"},
      {"node2/door32.sysx", "BELLHOP.CFG", "PCB14"},
      {"OOR32.SYS", "BELLHOP.CFG", "PCB14"},
      {"C:\\PCB\\PCBOARD.SYS", "BELLHOP.CFG DOOR32", "DOOR32"},
      {"node2/door32.sys", "BELLHOP.CFG WILDCAT", "WILDCAT"},      // keywords win over the name
      {"C:\\BBS\\DOOR.SYS", "BELLHOP.CFG DOOR32 RBBS", "DOOR32"},  // the last of the list
      {"C:\\BBS\\DOOR.SYS", "C:\\DOORS\\DOOR32\\BELLHOP.CFG", "DOOR32"},
  };
  // BbsKindFor is called directly, so no files are needed, and the command is taken as it stands:
  // it is not put in upper case on the way.
  for (const auto& c : cases) {
    EXPECT_EQ(BbsKindFor(c.drop_file, c.command), c.kind) << c.drop_file << " / " << c.command;
  }
}

TEST_F(KitStartupTest, ProgrammableRates) {
  // The rows fit a choice of the nearest rate with a tie going up. 28800 lies 9600 from both 19200
  // and 38400 and gives 38400; 76800 lies 19200 above 57600 but 38400 below 115200 and gives
  // 57600. A rate of 1 gives the lowest, 50, while zero and negative rates give the highest,
  // 115200.
  const struct {
    int32_t asked, programmed;
  } cases[] = {
      {2400, 2400},   {57600, 57600}, {115200, 115200},    {14400, 19200}, {28800, 38400},
      {33600, 38400}, {76800, 57600}, {230400, 115200},    {3000, 2400},   {1, 50},
      {0, 115200},    {-3, 115200},   {INT32_MAX, 115200},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProgrammableRate(c.asked), c.programmed) << c.asked;
}

TEST_F(KitStartupTest, BaudCodes) {
  // The code has 16 bits, so rates up to 32767 stand for themselves and higher ones are held as
  // negative hundreds: 38400 gives -384 and 115200 gives -1152. 32768 is no whole number of
  // hundreds and INT32_MAX is too large even in hundreds, so both give 0. INT32_MIN stops at
  // INT16_MIN instead of wrapping round.
  const struct {
    int32_t rate;
    int16_t code;
  } cases[] = {
      {300, 300},    {2400, 2400},  {19200, 19200}, {32767, 32767},         {32768, 0},
      {38400, -384}, {57600, -576}, {76800, -768},  {115200, -1152},        {0, 0},
      {1, 1},        {-5, -5},      {INT32_MAX, 0}, {INT32_MIN, INT16_MIN},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BaudCode(c.rate), c.code) << c.rate;
}

TEST_F(KitStartupTest, StartsALocalDorInfoCallerAndLeavesTheConfigurationAtLineFive) {
  const std::string drop =
      Put("RA/NODE1/DORINFO1.DEF",
          DosLines({"COPPER KETTLE BBS", "LIONEL", "BRISK", "COM1", "0 BAUD,N,8,1", "0", "TOBIAS",
                    "WAVERLY", "Kettleby", "1", "30", "60"}))
          .string();
  // The file on disk has a lower-case name and its first line gives the drop file in upper case,
  // so both must be found whatever their case.
  Put("bellhop.cfg", Config(Upper(drop)));
  const std::string name = Upper((dir() / "bellhop.cfg").string());
  // The blank in front and the lower-case word behind the name must not disturb the start. LOCAL
  // is no kind keyword, so the kind comes from the name DORINFO1.DEF.
  const Ending end = Run([&] { KitStartup(" " + (dir() / "bellhop.cfg").string() + " local"); });
  ASSERT_FALSE(end.exit_code) << end.stderr_text;

  EXPECT_EQ(s().BbsKind, "RBBS");
  EXPECT_EQ(s().DropFilePath, Upper(drop));
  EXPECT_EQ(s().SysopFirstName, "Lionel");
  EXPECT_EQ(s().SysopLastName, "Brisk");
  EXPECT_EQ(s().SysopName, "Lionel Brisk");
  EXPECT_EQ(s().CallerName, "TOBIAS WAVERLY");
  // A speed of 1 is how the door state marks a local caller.
  EXPECT_EQ(s().BaudRate, 1);
  EXPECT_EQ(s().MultiNode, 1);
  // With file sharing on, the start sets 5 retries and a pause of 2. The test without sharing
  // finds 3 and 1.
  EXPECT_EQ(machine().dos().share_retries(), 5);
  EXPECT_EQ(machine().dos().share_pause(), 2);
  EXPECT_EQ(s().ColourTable[LightRed], "\x1b[0;1;31m");
  EXPECT_EQ(s().AllBytes.size(), 256u);
  EXPECT_EQ(s().Caller.DoorStartTime, "12:00");
  EXPECT_EQ(s().CreditMinutes, 0);
  EXPECT_EQ(s().EntryTime, "12:00");
  // The logoff time is counted in minutes since midnight: 12:00 is 720, and the 60 minutes from
  // the last line of the drop file make it 780.
  EXPECT_EQ(s().LogoffMinute, 12 * 60 + 60);

  EXPECT_EQ(ConfigFileName(), name);
  // Reading goes on where the kit stopped. If the start took one line too many or too few, the
  // door would get the wrong settings without any error.
  EXPECT_EQ(ConfigFile().ReadLine(), "door line 5");
  EXPECT_EQ(ConfigFile().ReadLine(), "6");
  CloseConfigFile();
  // Once the file is closed, asking for it throws and does not open it again.
  EXPECT_THROW(ConfigFile(), platform::DosError);
  // Nothing went to the console: a good start is silent.
  EXPECT_EQ(end.stderr_text, "");
}

TEST_F(KitStartupTest, ControlBytesInTheNamesAreShownAsQuestionMarks) {
  const std::string drop =
      Put("RA/NODE1/DORINFO1.DEF",
          DosLines({"COPPER KETTLE BBS", "LIONEL", "BRISK", "COM1", "0 BAUD,N,8,1", "0",
                    "TO\x1b]0;X\aBIAS", "WAVERLY", "Kettleby", "1", "30", "60"}))
          .string();
  Put("bellhop.cfg", Config(Upper(drop)));
  const Ending end = Run([&] { KitStartup(" " + (dir() / "bellhop.cfg").string() + " local"); });
  ASSERT_FALSE(end.exit_code) << end.stderr_text;
  // Each control byte becomes one question mark, here the escape and the bell. The printable bytes
  // between them stay, so the name keeps its length.
  EXPECT_EQ(s().CallerName, "TO?]0;X?BIAS WAVERLY");
  EXPECT_EQ(s().CallerFirstName.find('\x1b'), std::string::npos);
}

TEST_F(KitStartupTest, WithoutFileSharingNoRetryCountIsSet) {
  // Sharing must be off before the start, because that is when KitStartup decides on MultiNode and
  // the retry count.
  machine().dos().settings().share = false;
  const std::string drop = Put("WC/CALLINFO.BBS", DosLines({"IGNATIUS MOREL",
                                                            "0",
                                                            "Wildwood",
                                                            "30",
                                                            "60",
                                                            "COLOR",
                                                            "SECRET",
                                                            "3",
                                                            "0",
                                                            "09:15",
                                                            "09:10",
                                                            "",
                                                            "0",
                                                            "0",
                                                            "0",
                                                            "0",
                                                            "555-0100",
                                                            "12/20/26",
                                                            "EXPERT",
                                                            "Z",
                                                            "12/01/26",
                                                            "12",
                                                            "24",
                                                            "0",
                                                            "0",
                                                            "0",
                                                            "8",
                                                            "LOCAL",
                                                            "COM1"}))
                               .string();
  const std::string name = Put("CALLINFO.CFG", Config(drop)).string();
  ASSERT_FALSE(Run([&] { KitStartup(name); }).exit_code);
  EXPECT_EQ(s().BbsKind, "WILDCAT");
  EXPECT_EQ(s().MultiNode, 0);
  // These are the values DOS has when nobody sets a retry count, which shows that the start left
  // them alone.
  EXPECT_EQ(machine().dos().share_retries(), 3);
  EXPECT_EQ(machine().dos().share_pause(), 1);
  // CALLINFO.BBS gives its own door start time.
  EXPECT_EQ(s().Caller.DoorStartTime, "09:15");
  EXPECT_EQ(s().BaudRate, 1);
  EXPECT_EQ(s().ComPort, 0);
  CloseConfigFile();
}

TEST_F(KitStartupTest, KeywordOverTheDropFileNameAndAMissingDropFile) {
  // Line 1 names a PCBOARD.SYS, the keyword says DORINFO1.DEF: the file is
  // read as the keyword says.
  const std::string drop =
      Put("PCBOARD.SYS", DosLines({"BBS", "A", "B", "COM1", "0 BAUD,N,8,1", "0", "ANNA", "LEE",
                                   "Town", "0", "10", "20"}))
          .string();
  const std::string name = Put("BELLHOP.CFG", Config(drop)).string();
  ASSERT_FALSE(Run([&] { KitStartup(name + " RBBS"); }).exit_code);
  EXPECT_EQ(s().BbsKind, "RBBS");
  EXPECT_EQ(s().CallerName, "ANNA LEE");
  CloseConfigFile();

  // The first start filled the door state. Without a fresh one the second start would run on top
  // of ANNA LEE's values.
  TheDoorState() = DoorState{};
  // This writes over the same BELLHOP.CFG, so `name` still fits. The directory NODE7 is never
  // made, so the drop file cannot be found.
  Put("BELLHOP.CFG", Config(Upper((dir() / "NODE7" / "DOOR.SYS").string())));
  const Ending end = Run([&] { KitStartup(name); });
  ASSERT_TRUE(end.exit_code);
  EXPECT_EQ(end.stderr_text,
            "Could not find ( " + Upper((dir() / "NODE7" / "DOOR.SYS").string()) + " )!\n");
}

TEST_F(KitStartupTest, StartsADoor32CallerByNameOrByKeyword) {
  // A local caller, the file named in lower case.
  const std::string local =
      Put("node1/door32.sys", DosLines({"0", "0", "0", "Nightjar BBS 2.4", "1", "Quentin Harrow",
                                        "QHarrow", "30", "60", "1", "1"}))
          .string();
  const std::string name = Put("BELLHOP.CFG", Config(local)).string();
  ASSERT_FALSE(Run([&] { KitStartup(name); }).exit_code);
  EXPECT_EQ(s().BbsKind, "DOOR32");
  EXPECT_EQ(s().CallerName, "Quentin Harrow");
  EXPECT_EQ(s().BaudRate, 1);
  EXPECT_EQ(ConfigFile().ReadLine(), "door line 5");
  CloseConfigFile();

  // A telnet caller in a file of another name: the keyword says DOOR32, and
  // the socket the BBS handed over becomes COM1.
  TheDoorState() = DoorState{};
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  // F_DUPFD gives the lowest free descriptor from 400 up, a number well away from those that files
  // opened along the way would normally get. A match further down therefore means that the number
  // was read from the drop file.
  const int handle = fcntl(ends[1], F_DUPFD, 400);
  close(ends[1]);
  const std::string remote =
      Put("node2/dropfile.txt", DosLines({"2", std::to_string(handle), "38400", "Nightjar BBS 2.4",
                                          "2", "Delphine Okoro", "Dell", "20", "45", "1", "2"}))
          .string();
  Put("BELLHOP.CFG", Config(remote));
  const Ending end = Run([&] { KitStartup(name + " DOOR32"); });
  ASSERT_FALSE(end.exit_code) << end.stderr_text;
  EXPECT_EQ(s().BbsKind, "DOOR32");
  EXPECT_EQ(s().CallerName, "Delphine Okoro");
  // Line index 0 is COM1. The ASSERT guards the call through the pointer below.
  ASSERT_NE(machine().line(0), nullptr);
  EXPECT_EQ(machine().line(0)->HostDescriptor(), handle);
  CloseConfigFile();
  close(ends[0]);
}

// A console somebody watches.
class WatchedConsole : public platform::ConsoleFrontEnd {
 public:
  // This answer is the point of the class: a console that is not headless keeps messages off
  // stderr.
  bool IsHeadless() const override { return false; }
  void Beep() override {}
  bool RunEvents(int64_t) override { return false; }
};

TEST_F(KitStartupTest, MessagesReachStderrOnlyWhenNobodyWatchesTheConsole) {
  // The fixture's own console lets messages through to stderr, as the other tests show, so a
  // watched one has to be attached first.
  machine().AttachConsole(std::make_unique<WatchedConsole>());
  Ending end = Run([&] { KitStartup("NOPE.CFG"); });
  ASSERT_TRUE(end.exit_code);
  EXPECT_EQ(end.stderr_text, "");
  EXPECT_EQ(testing_support::Line(screen(), 1), "Configuration file ( NOPE.CFG ) not found!");

  // The same command now has to reach stderr. The screen is not reset between the two runs, so row
  // 1 could still show the first message and is not checked again.
  machine().AttachConsole(platform::OpenHeadlessConsole());
  end = Run([&] { KitStartup("NOPE.CFG"); });
  EXPECT_EQ(end.stderr_text, "Configuration file ( NOPE.CFG ) not found!\n");
}

TEST_F(KitStartupTest, TheCommandTailJoinsTheArguments) {
  // The strings give argv memory that may be written to, since char* cannot point at string
  // literals.
  std::string words[] = {"bellhop", "BELLHOP.CFG", "RBBS", "x y"};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data()};
  // The program name is left out and the rest is joined with single blanks. An argument with a
  // blank inside gets no quotes, so its bounds are lost in the joined line.
  EXPECT_EQ(platform::CommandLine(4, argv), "BELLHOP.CFG RBBS x y");
  EXPECT_EQ(platform::CommandLine(1, argv), "");
}

}  // namespace
}  // namespace kit
