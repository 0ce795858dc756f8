// The real `bellhop` binary on copies of the sample installations: a caller
// on a socket pair, the console headless or on a pty the test owns, the
// caller's screen read through libvterm. The hours come from the
// configuration chosen (REMOTE.CFG open, RCLOSED.CFG closed, RFORCED.CFG
// closed but forcible for the caller's level).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/door_process.h"

namespace e2e {
namespace {

// "mm-dd-yy (hh:mm) " as BELLHOP.LOG stamps an entry.
const std::string kStampPattern = R"(\d\d-\d\d-\d\d \(\d\d:\d\d\) )";
// Log lines that carry no stamp of their own start with this indent of fifteen spaces.
const std::string kDetail(15, ' ');

// Reads a little-endian 16-bit value, low byte first. Going through uint8_t keeps a byte of 0x80
// or more from being sign-extended over the other one: FE FF gives 0x00FE | 0xFF00 = 0xFFFE, which
// is -2. There is no bounds check, so offset + 1 must lie inside bytes.
int16_t Int16At(const std::string& bytes, size_t offset) {
  return static_cast<int16_t>(static_cast<uint8_t>(bytes[offset]) |
                              (static_cast<uint8_t>(bytes[offset + 1]) << 8));
}

// googletest builds a new fixture for each test, so no installation or door carries over. A test
// calls Install itself when it has to name, patch or read an installation before the door runs;
// otherwise Start installs the default one. The usual order is Install, Patch, Start, the
// dialogue, ExpectEnd, and then the checks on the files.
class BellhopTest : public ::testing::Test {
 protected:
  // The PCBoard 14 installation, node 2: Marisol Duvane on COM1, level 20,
  // 45 minutes, the page bell on, the sysop Gideon.
  void Install(const std::string& name = "pcboard14") {
    // A second call within one test replaces the copy, and with it whatever an earlier run wrote.
    installation_ = std::make_unique<Installation>(name);
  }
  // An installation already in place is kept, so a second Start in the same test runs on the files
  // the first one left. The reference returned is good until the next Start replaces the process.
  DoorProcess& Start(const DoorProcess::Options& options = {}) {
    if (!installation_) Install();
    door_ = std::make_unique<DoorProcess>(*installation_, options);
    return *door_;
  }
  // The configuration of open hours is the default, so a test that needs a console can usually
  // leave the argument out.
  DoorProcess::Options WithConsole(const std::string& config = "REMOTE.CFG") {
    DoorProcess::Options options;
    options.config = config;
    options.console = Console::kPty;
    return options;
  }
  DoorProcess::Options Config(const std::string& config) {
    DoorProcess::Options options;
    options.config = config;
    return options;
  }

  // Both accessors dereference without a check: installation() needs Install or Start first,
  // door() needs Start.
  Installation& installation() { return *installation_; }
  DoorProcess& door() { return *door_; }

  // Answers the two questions as the caller.
  void AskForPage(const std::string& reason = "the printer is on fire") {
    // Each answer waits for its question, so nothing is typed ahead of the prompt it belongs to. A
    // failed ASSERT returns from this helper and not from the test that called it.
    ASSERT_TRUE(door().WaitForCaller("Do you wish to page Gideon? ")) << door().CallerText();
    door().Send("y\r");
    ASSERT_TRUE(door().WaitForCaller("What is your reason for paging Gideon? "))
        << door().CallerText();
    // An empty reason sends a bare carriage return, which is how NoReason declines to give one.
    door().Send(reason + "\r");
  }
  // Waits for the door to end by itself and expects exit code 0. That holds for a dropped carrier,
  // an expired time and a fatal error too, so the tests tell those endings apart by the log, the
  // screen and the drop file. Files the door writes are compared after this call, when it can no
  // longer change them.
  void ExpectEnd(int timeout_ms = 10000) {
    const std::optional<int> code = door().WaitExit(timeout_ms);
    ASSERT_TRUE(code.has_value()) << "the door did not end\n" << door().CallerText();
    EXPECT_EQ(*code, 0) << door().Stderr();
  }

  std::string Sys() { return installation().Read("PCB/NODE2/PCBOARD.SYS"); }
  std::vector<std::string> Log() { return Lines(installation().Read("BELLHOP.LOG")); }
  // The log's entries of this run after its separator, stamps as a pattern.
  void ExpectLog(const std::vector<std::string>& patterns) {
    const std::vector<std::string> log = Log();
    // One line more than the patterns, for the separator. This has to be an ASSERT, because the
    // loop below reads log[i + 1] without checking the size.
    ASSERT_EQ(log.size(), patterns.size() + 1) << installation().Read("BELLHOP.LOG");
    EXPECT_EQ(log[0], std::string(62, '*'));
    for (size_t i = 0; i < patterns.size(); ++i) {
      // regex_match must cover the whole line, so extra text before or after the pattern fails.
      EXPECT_TRUE(std::regex_match(log[i + 1], std::regex(patterns[i])))
          << log[i + 1] << "\n  against " << patterns[i];
    }
  }
  // The name goes into the pattern unescaped, so it must hold no regex metacharacters.
  static std::string Entered(const std::string& name = "Marisol Duvane") {
    return kStampPattern + " " + name + " Entered Bellhop Door";
  }
  static std::string Exited(const std::string& name = "Marisol Duvane") {
    return kStampPattern + " " + name + " Exited Bellhop Door";
  }
  // Turns literal text into a pattern by putting a backslash before each of . ( ) ? and *, so
  // "PCBoard..." becomes "PCBoard\.\.\." and its dots match dots alone. Other metacharacters, such
  // as + or [, are not escaped.
  static std::string Detail(const std::string& text) {
    return kDetail + std::regex_replace(text, std::regex(R"([.()?*])"), R"(\$&)");
  }

 private:
  // Members are destroyed in reverse order of declaration, so the door goes before the
  // installation it was started on. Keep them in this order.
  std::unique_ptr<Installation> installation_;
  std::unique_ptr<DoorProcess> door_;
};

TEST_F(BellhopTest, PageNotRequested) {
  Install();
  // Taken before Start, since the door appends to this file and the check below looks at what was
  // added.
  const std::string caller_log_before = installation().Read("PCB/MAIN/CALLER2");
  Start();
  // The first question, as it goes out: the minutes left in light red
  // between yellow, the prompt in the yellow the terminal has again, then
  // the typing colour (each piece may come in a write of its own).
  ASSERT_TRUE(door().WaitForCaller(" min. left) Do you wish to page Gideon? \x1b[0;1;36m"))
      << door().caller_bytes();
  const std::string& bytes = door().caller_bytes();
  // rfind with position 0 can match at the very start alone, so this is a "starts with" test. The
  // 4 is the first digit of the minutes left, which fits both 45 and 44 if a minute has already
  // begun to run.
  EXPECT_EQ(bytes.rfind("\r\n\x1b[0;1;33m(\x1b[0;1;31m4", 0), 0u) << bytes;
  door().Send("n\r");
  ExpectEnd();
  ExpectLog({Entered(), Detail("Page was not requested, return to PCBoard..."), Exited()});
  // The caller log got the same four entries, 64 bytes each.
  const std::string caller_log = installation().Read("PCB/MAIN/CALLER2");
  // Three records of 64 bytes make 192 bytes of growth. Being an ASSERT, it also guards the substr
  // below.
  ASSERT_EQ(caller_log.size(), caller_log_before.size() + 3 * 64);
  // A record is padded to a fixed width: 6 spaces, 35 characters of text and 21 spaces make 62,
  // and the line end brings it to 64.
  EXPECT_EQ(caller_log.substr(caller_log_before.size(), 64),
            "      Marisol Duvane Entered Bellhop Door" + std::string(21, ' ') + "\r\n");
  // The switches did not change: they keep the BBS's own form.
  EXPECT_EQ(Sys().substr(4, 4), "-1 0");
}

TEST_F(BellhopTest, NoReason) {
  Start();
  AskForPage("");
  ExpectEnd();
  ExpectLog({Entered(), Detail("No reason given for page, return to PCBoard..."), Exited()});
}

TEST_F(BellhopTest, ClosedHourShowsNoPage) {
  Start(Config("RCLOSED.CFG"));
  AskForPage();
  ExpectEnd();
  ExpectLog({Entered(), Detail("Reason for Page: the printer is on fire"),
             Detail("Results of Page: Page not allowed at this time"), Exited()});
  // The caller has ANSI: the graphics variant NOPAGEG went out as it is.
  const std::string nopage = installation().Read("NOPAGEG");
  // The first line is enough to recognise the file. It is looked for in the raw bytes, because the
  // caller's screen text would no longer hold the file's colour sequences.
  const std::string first_line = nopage.substr(0, nopage.find("\r\n"));
  EXPECT_NE(door().caller_bytes().find(first_line), std::string::npos);
  // These hours cannot be forced, so the door must end without asking. RFORCED.CFG is the case
  // where the question does come.
  EXPECT_EQ(door().caller_bytes().find("Force a page"), std::string::npos);
}

TEST_F(BellhopTest, ForcedPageOfferedAndTaken) {
  Start(Config("RFORCED.CFG"));
  AskForPage();
  ASSERT_TRUE(door().WaitForCaller("Force a page with Gideon? ")) << door().CallerText();
  const std::string pagenow = installation().Read("PAGENOWG");
  // No wait is needed here: the file goes out before the question that has just arrived.
  EXPECT_NE(door().caller_bytes().find(pagenow.substr(0, pagenow.find("\r\n"))), std::string::npos);
  door().Send("y\r");
  ASSERT_TRUE(door().WaitForCaller("Paging Sysop (Press SPACE to abort) .")) << door().CallerText();
  // A space from the caller stops the ring, and the log then records it as a page the sysop did
  // not answer.
  door().Send(" ");
  ExpectEnd();
  ExpectLog({Entered(), Detail("Reason for Page: the printer is on fire"),
             Detail("Marisol Duvane requested a forced page"),
             Detail("Results of Page: Gideon did not answer page"), Exited()});
}

TEST_F(BellhopTest, PageBellOff) {
  Install();
  // Switches the bell off in the drop file before the door reads it.
  installation().Patch("PCB/NODE2/PCBOARD.SYS", 4, " 0");
  Start();
  AskForPage();
  // Nobody presses space here. With the bell off there is no ring to abort, and the door ends well
  // within the default ten seconds.
  ExpectEnd();
  EXPECT_NE(door().CallerText().find("Sorry, the sysop isn't around right now!"), std::string::npos)
      << door().CallerText();
  EXPECT_EQ(door().caller_bytes().find("Paging Sysop"), std::string::npos);
  const std::string nochat = installation().Read("NOCHATG");
  EXPECT_NE(door().caller_bytes().find(nochat.substr(0, nochat.find("\r\n"))), std::string::npos);
  ExpectLog({Entered(), Detail("Reason for Page: the printer is on fire"),
             Detail("Results of Page: Gideon did not answer page"), Exited()});
  EXPECT_EQ(Sys().substr(4, 2), " 0");
}

TEST_F(BellhopTest, CallerAbortsWithSpace) {
  Start();
  AskForPage("never mind");
  ASSERT_TRUE(door().WaitForCaller("(Press SPACE to abort) ."));
  door().Send(" ");
  ExpectEnd();
  EXPECT_NE(door().CallerText().find("Marisol Duvane would like to talk to you...."),
            std::string::npos);
  ExpectLog({Entered(), Detail("Reason for Page: never mind"),
             Detail("Results of Page: Gideon did not answer page"), Exited()});
}

TEST_F(BellhopTest, SysopAnswersChatsAndEndsWithEscCreditWrittenBack) {
  Install();
  // The credit is a 16-bit number at offset 78. It is read before the run because the door writes
  // the same file back.
  const int16_t credit_before = Int16At(Sys(), 78);
  Start(WithConsole());
  AskForPage();
  ASSERT_TRUE(door().WaitForCaller("(Press SPACE to abort) ."));
  // The console is drawn separately from the caller's output, so the key waits until the ring is
  // visible there as well.
  ASSERT_TRUE(door().WaitForConsole("Paging Sysop")) << door().ConsoleText();
  // The same key means different things on each side: space at the console answers the page, space
  // from the caller aborts it.
  door().Key(" ");
  ASSERT_TRUE(door().WaitForCaller("Hello, Marisol Duvane. This is Gideon Marsh. "))
      << door().CallerText();
  door().Key("hello there");
  // Each chat character comes with its typist's colour.
  ASSERT_TRUE(door().WaitForCallerScreen("hello there")) << door().CallerText();
  door().Send("hi sysop\r");
  ASSERT_TRUE(door().WaitForConsole("hi sysop")) << door().ConsoleText();
  // A minute of chat is a minute given back.
  ASSERT_FALSE(door().WaitUntil([] { return false; }, 61000));
  door().Key(kEscKey);
  ASSERT_TRUE(door().WaitForCaller("Sysop ended chat at ")) << door().CallerText();
  ExpectEnd();
  const std::vector<std::string> log = Log();
  // The separator, the entry, the reason, the result and the exit. The result is therefore log[3].
  ASSERT_EQ(log.size(), 5u);
  // Built from kDetail directly, since Detail() would escape the pattern's own dot and
  // parentheses. The seconds are left open because they depend on how fast the test runs.
  EXPECT_TRUE(std::regex_match(
      log[3], std::regex(kDetail + R"(Successful Page Lasting 1 min\. \d+ sec\.)")))
      << log[3];
  EXPECT_EQ(Int16At(Sys(), 78), credit_before + 1);
}

TEST_F(BellhopTest, RungOutWithThirtyBeeps) {
  Start(WithConsole());
  AskForPage();
  ASSERT_TRUE(door().WaitForCaller("(Press SPACE to abort) ."));
  // The default limit of ten seconds would expire in the middle of the ring.
  ExpectEnd(40000);  // thirty rings, a second each
  const std::string& bytes = door().caller_bytes();
  // The search text ends with the first dot, so the count below includes it.
  const size_t line = bytes.find("(Press SPACE to abort) .");
  const size_t next = bytes.find("\r\n", line);
  int dots = 0;
  for (size_t i = line; i < next; ++i)
    dots += bytes[i] == '.';
  // One dot stands there when the prompt appears and each of the thirty rings adds another: 1 + 30
  // = 31.
  EXPECT_EQ(dots, 31);
  // The beeps are counted by the terminal emulation on the console side, one for each ring.
  EXPECT_EQ(door().console_screen().bells(), 30);
  ExpectLog({Entered(), Detail("Reason for Page: the printer is on fire"),
             Detail("Results of Page: Gideon did not answer page"), Exited()});
}

TEST_F(BellhopTest, CarrierDroppedDuringTheQuestion) {
  Start();
  ASSERT_TRUE(door().WaitForCaller("Do you wish to page Gideon? "));
  door().HangUp();
  ExpectEnd();
  // A lost carrier ends the run without an exit entry, so the log stops after the separator and
  // one line.
  ExpectLog({Entered()});
  EXPECT_EQ(Sys().substr(6, 2), " 0") << "the drop file was not written back";
}

TEST_F(BellhopTest, TheLastFrameIsDrawnAndStaysReadableOnTheConsole) {
  Start(WithConsole());
  ASSERT_TRUE(door().WaitForCaller("Do you wish to page Gideon? "));
  // The question must already be on the console before the line drops, because the last check
  // expects to find it in the final picture.
  ASSERT_TRUE(door().WaitForConsole("Do you wish to page Gideon?"));
  door().HangUp();
  ExpectEnd();
  // Shown after the door's last wait, then again on the normal screen once
  // the terminal is given back.
  EXPECT_FALSE(door().console_screen().alt_screen());
  EXPECT_NE(door().ConsoleText().find("Carrier Dropped..."), std::string::npos)
      << door().ConsoleText();
  EXPECT_NE(door().ConsoleText().find("Do you wish to page Gideon?"), std::string::npos);
}

// ncursesw is loaded when a terminal console opens, and only then: a door
// started with no terminal never maps it.
TEST_F(BellhopTest, NcursesIsLoadedOnlyForATerminalConsole) {
  for (const Console console : {Console::kHeadless, Console::kPty}) {
    SCOPED_TRACE(console == Console::kPty ? "tty console" : "headless");
    // A new copy for each round, so the second run does not see the first one's log or drop file.
    Install();
    DoorProcess::Options options;
    options.console = console;
    Start(options);
    ASSERT_TRUE(door().WaitForCaller("Do you wish to page Gideon? "));
    // Waiting for the drawn question makes sure the terminal console is open before the mappings
    // are read.
    if (console == Console::kPty) {
      ASSERT_TRUE(door().WaitForConsole("Do you wish to page Gideon?"));
    }
    // Read while the door sits at its question: the mappings of a process are gone once it has
    // ended.
    const std::string maps = ReadFile("/proc/" + std::to_string(door().pid()) + "/maps");
    // Compares two truth values, so one line checks both that the library is there on a pty and
    // that it is absent when headless.
    EXPECT_EQ(maps.find("libncursesw") != std::string::npos, console == Console::kPty) << maps;
    door().Send("n\r");
    ExpectEnd();
  }
}

TEST_F(BellhopTest, CarrierDroppedDuringTheRing) {
  Start();
  AskForPage();
  ASSERT_TRUE(door().WaitForCaller("(Press SPACE to abort) ."));
  door().HangUp();
  ExpectEnd();
  // A page that runs to its end leaves five lines. Here the result and the exit are absent, which
  // leaves the separator and two entries.
  EXPECT_EQ(Log().size(), 3u);
  EXPECT_EQ(Sys().substr(6, 2), " 0");
}

TEST_F(BellhopTest, CarrierDroppedDuringTheChat) {
  Install();
  const int16_t credit_before = Int16At(Sys(), 78);
  Start(WithConsole());
  AskForPage();
  ASSERT_TRUE(door().WaitForConsole("Paging Sysop"));
  door().Key(" ");
  ASSERT_TRUE(door().WaitForCaller("This is Gideon Marsh. "));
  door().HangUp();
  ExpectEnd();
  EXPECT_EQ(Sys().substr(6, 2), " 0");
  // This chat is cut off long before a full minute has passed, so no minute is given back.
  EXPECT_EQ(Int16At(Sys(), 78), credit_before);
}

// Five minutes of real time: run with --gtest_also_run_disabled_tests.
TEST_F(BellhopTest, DISABLED_KeyboardTimeOut) {
  Start();
  ASSERT_TRUE(door().WaitForCaller("Do you wish to page Gideon? "));
  // 310000 ms is the five minutes plus ten seconds of slack.
  ASSERT_TRUE(door().WaitForCaller("Sorry, but your keyboard time has expired!", 310000));
  ExpectEnd();
  ExpectLog({Entered()});
}

TEST_F(BellhopTest, TimeUp) {
  Install();
  // The length is given because a std::string made from a plain literal would stop at the first
  // NUL and patch nothing. The two zero bytes leave the caller no time.
  installation().Patch("PCB/NODE2/PCBOARD.SYS", 109, std::string("\0\0", 2));
  Start();
  ASSERT_TRUE(door().WaitForCaller("Sorry, but your time is up!")) << door().CallerText();
  ExpectEnd();
  // The entry is logged before the time check ends the run, and no exit entry follows.
  ExpectLog({Entered()});
}

TEST_F(BellhopTest, F8SendsTheCallerBack) {
  Start(WithConsole());
  ASSERT_TRUE(door().WaitForCaller("Do you wish to page Gideon? "));
  ASSERT_TRUE(door().WaitForConsole("Do you wish to page Gideon?")) << door().ConsoleText();
  door().Key(kF8Key);
  ASSERT_TRUE(door().WaitForCaller("Sysop requested you return to PCBoard."))
      << door().CallerText();
  ExpectEnd();
  ExpectLog({Entered()});
}

TEST_F(BellhopTest, F4SwitchesTheBellOffForTheRingAndTheBbs) {
  Start(WithConsole());
  ASSERT_TRUE(door().WaitForConsole("Do you wish to page Gideon?"));
  // Pressed while the first question is still open, so the bell is off by the time the page would
  // ring.
  door().Key(kF4Key);
  AskForPage();
  ExpectEnd();
  EXPECT_NE(door().CallerText().find("Sorry, the sysop isn't around right now!"),
            std::string::npos);
  EXPECT_EQ(door().console_screen().bells(), 0);
  // The switch also goes into the drop file, so the BBS finds the bell off when the caller
  // returns.
  EXPECT_EQ(Sys().substr(4, 2), " 0");
}

TEST_F(BellhopTest, PrinterOutOfPaperSwitchesPrintingOff) {
  Install();
  // Offset 2 holds the printer switch, set to on here so that the door tries to print.
  installation().Patch("PCB/NODE2/PCBOARD.SYS", 2, "-1");
  DoorProcess::Options options;
  // Every write to /dev/full fails with "no space left on device", which stands in for a printer
  // that cannot print.
  options.env["PORTICO_LPT1"] = "/dev/full";
  Start(options);
  ASSERT_TRUE(door().WaitForCaller("Do you wish to page Gideon? "));
  door().Send("n\r");
  ExpectEnd();
  // The door turned the switch off itself and wrote it back.
  EXPECT_EQ(Sys().substr(2, 2), " 0");
  // A failing printer costs no log entries: the separator and all three are there, and the next
  // two checks show it is not treated as a fatal error.
  EXPECT_EQ(Log().size(), 4u);
  EXPECT_EQ(installation().Read("Bellhop.ERR"), "");
  EXPECT_EQ(door().caller_bytes().find("fatal"), std::string::npos);
}

TEST_F(BellhopTest, ThePrinterPrintsTheEntries) {
  Install();
  installation().Patch("PCB/NODE2/PCBOARD.SYS", 2, "-1");
  Start();
  ASSERT_TRUE(door().WaitForCaller("Do you wish to page Gideon? "));
  door().Send("n\r");
  ExpectEnd();
  const std::string printed = installation().Read("printer.txt");
  // The same 64-byte records as in the caller log: 3 * 64 = 192 bytes.
  ASSERT_EQ(printed.size(), 3u * 64);  // the separator is BELLHOP.LOG's own
  EXPECT_EQ(printed.substr(0, 64),
            "      Marisol Duvane Entered Bellhop Door" + std::string(21, ' ') + "\r\n");
  EXPECT_EQ(Sys().substr(2, 2), "-1");
}

TEST_F(BellhopTest, MissingPcboardDat) {
  Install();
  fs::remove(installation().Path("PCB/NODE2/PCBOARD.DAT"));
  Start();
  // The failure is reported to the caller as well as to Bellhop.ERR and stderr, each of which is
  // checked below.
  ASSERT_TRUE(door().WaitForCaller("Error Number  53 at line  8")) << door().CallerText();
  ExpectEnd();
  EXPECT_NE(door().CallerText().find("A fatal error has occurred, Program Aborting....."),
            std::string::npos);
  // This stamp differs from the one in BELLHOP.LOG: the year has four digits and the time has
  // seconds.
  EXPECT_TRUE(std::regex_match(
      installation().Read("Bellhop.ERR"),
      std::regex(R"(Error Number  53 at line  8 on \d\d-\d\d-\d{4} at \d\d:\d\d:\d\d\r\n)")))
      << installation().Read("Bellhop.ERR");
  // The run fails before the log is begun, so not even the separator is there.
  EXPECT_EQ(installation().Read("BELLHOP.LOG"), "");
  EXPECT_NE(door().Stderr().find("bellhop: Error Number  53 at line  8"), std::string::npos)
      << door().Stderr();
  EXPECT_EQ(Sys().substr(6, 2), " 0") << "the drop file was not written back";
}

// With the console on a terminal, a start-up failure and a fatal report are
// drawn on the door's own screen, which goes when the door ends: both reach
// stderr as well, after the terminal is given back, and Bellhop.ERR keeps
// them.
TEST_F(BellhopTest, MessagesOfATerminalConsoleReachStderrAfterTheScreen) {
  Install();
  // There is no dialogue to wait for, since the door ends by itself when its configuration is not
  // found.
  Start(WithConsole("NOSUCH.CFG"));
  ExpectEnd();
  // An exact comparison: nothing else, such as terminal control sequences, may reach stderr.
  EXPECT_EQ(door().Stderr(), "Configuration file ( NOSUCH.CFG ) not found!\n");
  EXPECT_TRUE(std::regex_match(
      installation().Read("Bellhop.ERR"),
      std::regex(R"(Configuration file \( NOSUCH\.CFG \) not found! on \d\d-\d\d-\d{4} at )"
                 R"(\d\d:\d\d:\d\d\r\n)")))
      << installation().Read("Bellhop.ERR");

  // Same installation, second door. The first one has ended, and this run fails later, after the
  // configuration has been read.
  fs::remove(installation().Path("PCB/NODE2/PCBOARD.DAT"));
  Start(WithConsole());
  ASSERT_TRUE(door().WaitForCaller("Error Number  53 at line  8")) << door().CallerText();
  ExpectEnd();
  EXPECT_NE(door().Stderr().find("bellhop: Error Number  53 at line  8"), std::string::npos)
      << door().Stderr();
}

TEST_F(BellhopTest, LocalModeOnTheConsole) {
  DoorProcess::Options options = WithConsole("BELLHOP.CFG");
  // With no caller attached, the test reads the console and types with Key instead of Send.
  options.caller = false;
  Start(options);
  ASSERT_TRUE(door().WaitForConsole("Do you wish to page Gideon?")) << door().ConsoleText();
  EXPECT_TRUE(door().WaitForConsole("Local")) << "status bar";
  EXPECT_TRUE(door().WaitForConsole("Bellhop 1.0ß")) << door().ConsoleText();
  door().Key("n\r");
  ExpectEnd();
  // The local user is logged under a different name from the caller in the drop file.
  ExpectLog({Entered("Harold Fenwick"), Detail("Page was not requested, return to PCBoard..."),
             Exited("Harold Fenwick")});
}

// Each kind of drop file comes back as its BBS expects it.
TEST_F(BellhopTest, PcboardTwelveIsWrittenBack) {
  Install("pcboard12");
  const std::string before = installation().Read("PCB/NODE2/PCBOARD.SYS");
  DoorProcess::Options options;
  // Passed to the door as a keyword, to go with the older drop file of this installation.
  options.keywords = {"PCB121"};
  Start(options);
  ASSERT_TRUE(door().WaitForCaller("Do you wish to page Norma? ")) << door().CallerText();
  door().Send("n\r");
  ExpectEnd();
  const std::string after = installation().Read("PCB/NODE2/PCBOARD.SYS");
  // The layout is fixed, so the size must not change, and the offsets below can be compared with
  // the original.
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(4, 6), "-1-1  ");
  // Bytes 10 to 75 must come back untouched.
  EXPECT_EQ(after.substr(10, 66), before.substr(10, 66));
  EXPECT_NE(after.substr(76, 4), "\0\0\0\0") << "the seconds left";
  EXPECT_EQ(Lines(installation().Read("BELLHOP.LOG")).size(), 4u);
}

TEST_F(BellhopTest, DoorSysIsWrittenBack) {
  Install("doorsys");
  const std::vector<std::string> before = Lines(installation().Read("BBS/NODE2/DOOR.SYS"));
  Start(WithConsole());
  ASSERT_TRUE(door().WaitForCaller("Do you wish to page Felix? ")) << door().CallerText();
  ASSERT_TRUE(door().WaitForConsole("Do you wish to page Felix?"));
  door().Key(kF4Key);  // the page bell off
  // Waits for the console to show the changed status before answering, because the answer ends the
  // door.
  ASSERT_TRUE(door().WaitUntil([&] {
    return door().ConsoleText().find("(A)") != std::string::npos;
  })) << door().ConsoleText();
  door().Send("n\r");
  ExpectEnd();
  const std::vector<std::string> lines = Lines(installation().Read("BBS/NODE2/DOOR.SYS"));
  ASSERT_EQ(lines.size(), before.size());
  EXPECT_EQ(lines[0], "COM1:");
  EXPECT_EQ(lines[7], "N");  // the page bell, in the form the BBS wrote it
  EXPECT_EQ(lines[8], "Y");
  EXPECT_EQ(lines[9], "Cornelius Brandt");  // the name as the door writes it
  // What is really left of the 2700 seconds the BBS gave, and its whole
  // minutes beside it.
  const double seconds = std::stod(lines[17]);
  EXPECT_GT(seconds, 2700 - 60) << lines[17];
  EXPECT_LT(seconds, 2700) << lines[17];
  // For example, 2695 seconds left give 2695 / 60 = 44.9, so the minutes line must read 44.
  EXPECT_EQ(std::stod(lines[18]), std::floor(seconds / 60)) << lines[18];
  EXPECT_EQ(lines[19], "GR");
  // The BBS's own lines after the thirtieth pass through.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 30, lines.end()),
            std::vector<std::string>(before.begin() + 30, before.end()));
}

TEST_F(BellhopTest, CallInfoIsWrittenBack) {
  Install("callinfo");
  const std::vector<std::string> before = Lines(installation().Read("WC/NODE2/CALLINFO.BBS"));
  Start();
  ASSERT_TRUE(door().WaitForCaller("Do you wish to page Ada? ")) << door().CallerText();
  door().Send("n\r");
  ExpectEnd();
  const std::vector<std::string> lines = Lines(installation().Read("WC/NODE2/CALLINFO.BBS"));
  ASSERT_EQ(lines.size(), before.size());
  EXPECT_EQ(lines[0], "Philippa Grant");
  // Compared as a number, so the way the door formats it does not matter.
  EXPECT_EQ(std::stod(lines[1]), 3);  // the speed code as read
  const double minutes = std::stod(lines[4]);
  // The caller starts with 45 minutes, and 44 is right as soon as part of the first one has been
  // used.
  EXPECT_TRUE(minutes == 45 || minutes == 44) << lines[4];
  EXPECT_EQ(lines[5], "COLOR");
  EXPECT_EQ(lines[27], "REMOTE");
  EXPECT_EQ(lines[28], "COM1");
  // From index 29 on, the lines must be the same as before the run.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 29, lines.end()),
            std::vector<std::string>(before.begin() + 29, before.end()));
}

TEST_F(BellhopTest, DorInfoIsWrittenBack) {
  Install("dorinfo");
  const std::vector<std::string> before = Lines(installation().Read("RA/NODE2/DORINFO1.DEF"));
  Start();
  ASSERT_TRUE(door().WaitForCaller("Do you wish to page Lionel? ")) << door().CallerText();
  door().Send("n\r");
  ExpectEnd();
  const std::vector<std::string> lines = Lines(installation().Read("RA/NODE2/DORINFO1.DEF"));
  ASSERT_EQ(lines.size(), before.size());
  // The first eight lines are compared as text, while the numbers further down are compared by
  // value.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8),
            std::vector<std::string>(before.begin(), before.begin() + 8));
  EXPECT_EQ(std::stod(lines[9]), 1);    // graphics
  EXPECT_EQ(std::stod(lines[10]), 20);  // security level
  const double minutes = std::stod(lines[11]);
  EXPECT_TRUE(minutes == 45 || minutes == 44) << lines[11];
  EXPECT_EQ(lines[12], before[12]);
}

// DOOR32.SYS is read, never written back.
TEST_F(BellhopTest, DoorThirtyTwoIsLeftAsItWas) {
  Install("door32");
  const std::string before = installation().Read("node2/door32.sys");
  Start();
  ASSERT_TRUE(door().WaitForCaller("Do you wish to page Priya? ")) << door().Stderr();
  door().Send("n\r");
  ExpectEnd();
  // The whole file is compared as one string, so even a rewrite with different line ends would
  // fail.
  EXPECT_EQ(installation().Read("node2/door32.sys"), before);
}

}  // namespace
}  // namespace e2e
