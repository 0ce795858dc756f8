/*
 * Checks that the door's changes go back into the BBS's drop file without disturbing the rest of
 * it. A test puts a drop file in place, lets the matching reader fill the shared door state,
 * changes that state or moves the clock, then calls the writer and compares the file. The reader
 * has to run first, because a value that did not change must return in the form the file had.
 * Later tests make the replacement fail, kill it half way or remove the file, and check what is
 * left on disk. Loops over cases clear the state before reading where old values could interfere.
 */
#include "kit/services/drop_file_write_back.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kit/startup/drop_file_reader.h"
#include "kit/startup/pcboard_drop_file.h"
#include "kit/startup/text_drop_files.h"
#include "platform/dos/file_replacement.h"
#include "platform/runtime/mbf.h"
#include "tests/kit/startup/drop_file_fixture.h"
#include "tests/support/scripted_line.h"

namespace kit {
namespace {

using testing_support::DosLines;
using testing_support::Ending;
using testing_support::Lines;
using testing_support::RecordBytes;

using Edits = std::vector<std::pair<int, std::string>>;

// Works on a copy and returns it. Line numbers count from 1, as in the drop file layouts; at()
// throws for a line the file does not have instead of writing past the end.
std::vector<std::string> WithEdits(std::vector<std::string> lines, const Edits& edits) {
  for (const auto& [line, text] : edits)
    lines.at(line - 1) = text;
  return lines;
}

class WriteBack : public testing_support::DropFileTest {
 protected:
  // Reads a drop file as start-up does, with both ports on a line.
  void ReadAs(const std::string& name, const std::string& bytes, void (*read)(),
              const std::string& kind) {
    // The lines are attached before the reader runs, so that whichever of the two ports the file
    // names has something behind it.
    testing_support::AttachScriptedLine(platform::TheMachine(), 0);
    testing_support::AttachScriptedLine(platform::TheMachine(), 1);
    // The reader takes no arguments: it finds the file through the state, and the writer later
    // goes back to the same path.
    s().DropFilePath = Put(name, bytes).string();
    s().SysopFirstName = "Felix";
    s().SysopLastName = "Ondrak";
    s().BbsKind = kind;
    const Ending end = Run(read);
    // No exit code means that the reader returned and did not end the program. A failed ASSERT
    // leaves only this helper, not the test that called it.
    ASSERT_FALSE(end.exit_code) << end.stderr_text;
  }
  void ReadFixtureAs(const std::string& fixture, const std::string& name, void (*read)(),
                     const std::string& kind) {
    // The fixture's path and the name on disk are separate, so a fixture kept in a folder of
    // variants still gets the plain drop file name.
    ReadAs(name, testing_support::Fixture(fixture), read, kind);
  }
  // Minutes pass while the caller is in the door.
  void Spend(int minutes) { clock().Advance(int64_t{minutes} * 60 * platform::kMicrosPerSecond); }
  std::vector<std::string> LinesOf(const std::string& name) { return Lines(Get(name)); }
};

// ---------------------------------------------------------------------------
// DOOR.SYS

TEST_F(WriteBack, DoorSysGoldenWithTheSwitchesChanged) {
  ReadFixtureAs("doorsys/DOOR.SYS", "DOOR.SYS", ReadDoorSys, "DOORSYS");
  s().PageBell = 0;      // F4
  s().CallerAlarm = -1;  // F5
  Spend(15);
  WriteBackDoorSys();
  // The lines whose value changed, in the forms of the file; every other
  // line as the BBS wrote it.
  const std::vector<std::string> expected =
      WithEdits(Lines(testing_support::Fixture("doorsys/DOOR.SYS")),
                {{8, " 0 "}, {9, "-1 "}, {18, " 2700 "}, {19, " 45 "}});
  EXPECT_EQ(Get("DOOR.SYS"), DosLines(expected));
}

TEST_F(WriteBack, DoorSysSecondsAreKept) {
  // Time left is taken from the seconds when there are any, and both lines are rounded down from
  // it. 2730 - 600.5 = 2129.5 gives 2129 seconds and 35 minutes. After one second 2729 is still 45
  // minutes, so that line keeps the BBS's "45" without blanks. Seconds of 0 fall back on 60
  // minutes: 3600 - 1 = 3599. Spending 3000 of 2730 gives 0, not a negative number.
  const struct {
    const char* seconds;
    const char* minutes;
    double spent;
    const char* seconds_after;
    const char* minutes_after;
  } cases[] = {
      {"2730", "45", 1, " 2729 ", "45"},  // not 2700; the minutes unchanged, as written
      {"2730", "45", 600.5, " 2129 ", " 35 "}, {"3600", "60", 59, " 3541 ", " 59 "},
      {"0", "60", 1, " 3599 ", " 59 "},  // no seconds: the minutes
      {"2730", "45", 3000, " 0 ", " 0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " " << c.spent);
    // A fresh state for each case, so that no value read or remembered in the last one takes part.
    TheDoorState() = DoorState{};
    ReadAs("DOOR.SYS",
           DosLines(WithEdits(Lines(testing_support::Fixture("doorsys/DOOR.SYS")),
                              {{18, c.seconds}, {19, c.minutes}})),
           ReadDoorSys, "DOORSYS");
    // Multiplied before the cast, so the half second in 600.5 is kept.
    clock().Advance(static_cast<int64_t>(c.spent * platform::kMicrosPerSecond));
    WriteBackDoorSys();
    const std::vector<std::string> after = LinesOf("DOOR.SYS");
    ASSERT_GE(after.size(), 19u);
    EXPECT_EQ(after[18 - 1], c.seconds_after);
    EXPECT_EQ(after[19 - 1], c.minutes_after);
  }
}

// This layout has 52 lines and letters for the switches. Changed switches must come back as Y or
// N, not as -1 or 0, and the lines the door does not change must match exactly.
TEST_F(WriteBack, DoorSysOfRemoteAccessKeepsItsFormsAndItsOwnLines) {
  ReadFixtureAs("doorsys_ra52/DOOR.SYS", "DOOR.SYS", ReadDoorSys, "DOORSYS");
  s().PageBell = 0;
  s().CallerAlarm = -1;
  Spend(30);
  WriteBackDoorSys();
  const std::vector<std::string> before = Lines(testing_support::Fixture("doorsys_ra52/DOOR.SYS"));
  const std::vector<std::string> after = LinesOf("DOOR.SYS");
  ASSERT_EQ(after.size(), 52u);
  for (size_t i = 0; i < before.size(); ++i) {
    const int line = static_cast<int>(i) + 1;
    SCOPED_TRACE(line);
    switch (line) {
      case 8:
        EXPECT_EQ(after[i], "N");  // the page bell, still a letter
        break;
      case 9:
        EXPECT_EQ(after[i], "Y");
        break;
      case 18:
        // 90 minutes less 30 leave 60, which is 3600 seconds here and 60 on the next line.
        EXPECT_EQ(after[i], " 3600 ");
        break;
      case 19:
        EXPECT_EQ(after[i], " 60 ");
        break;
      default:
        EXPECT_EQ(after[i], before[i]);  // the level 65535 and node 2 among them
    }
  }
}

TEST_F(WriteBack, DoorSysLinesAfterThirtyAreCopiedByteForByte) {
  std::vector<std::string> lines = Lines(testing_support::Fixture("doorsys/DOOR.SYS"));
  // Mixes CR LF, LF only, high bytes, an empty line and a last line without an end. Splitting this
  // part into lines and joining it again would even out those differences.
  const std::string rest = "line 31\r\nline 32 LF only\nline 33 \xB0\xB1\xB2\r\n\r\nlast, no end";
  ReadAs("DOOR.SYS", DosLines(lines) + rest, ReadDoorSys, "DOORSYS");
  Spend(1);
  WriteBackDoorSys();
  const std::string after = Get("DOOR.SYS");
  ASSERT_GE(after.size(), rest.size());
  EXPECT_EQ(after.substr(after.size() - rest.size()), rest);
  // What stands before the copied part must still be exactly the 30 lines of the layout.
  EXPECT_EQ(Lines(after.substr(0, after.size() - rest.size())).size(), 30u);
}

TEST_F(WriteBack, DoorSysShorterThanItsLayoutIsWrittenWhole) {
  ReadFixtureAs("doorsys/DOOR.SYS", "DOOR.SYS", ReadDoorSys, "DOORSYS");
  std::vector<std::string> lines = Lines(Get("DOOR.SYS"));
  lines.resize(20);
  Put("DOOR.SYS", DosLines(lines));
  WriteBackDoorSys();
  const std::vector<std::string> after = LinesOf("DOOR.SYS");
  ASSERT_EQ(after.size(), 30u);
  EXPECT_EQ(after[20 - 1], "GR");
  EXPECT_EQ(after[25 - 1], " 17 ");
  EXPECT_EQ(after[30 - 1], " 2048 ");
}

TEST_F(WriteBack, DoorSysGraphicsLine) {
  // ANSI wins whatever the data bits are: 1 with "7" is still GR. Without it only 7 data bits give
  // 7E; other values, even the unreadable "x", give NG.
  const struct {
    int ansi;
    const char* data_bits;
    const char* line20;
  } cases[] = {
      {1, "8", "GR"}, {1, "7", "GR"}, {0, "7", "7E"},
      {0, "8", "NG"}, {0, "6", "NG"}, {0, "x", "NG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ansi << " " << c.data_bits);
    TheDoorState() = DoorState{};
    // ReadAs attaches its lines to the current machine, so each case gets a new one.
    testing_support::ScopedTestMachine fresh;
    ReadAs("DOOR.SYS",
           DosLines(WithEdits(Lines(testing_support::Fixture("doorsys/DOOR.SYS")),
                              {{1, "COM0:"}, {3, c.data_bits}})),
           ReadDoorSys, "DOORSYS");
    s().AnsiMode = c.ansi;
    WriteBackDoorSys();
    const std::vector<std::string> after = LinesOf("DOOR.SYS");
    ASSERT_EQ(after.size(), 30u);
    EXPECT_EQ(after[20 - 1], c.line20);
    EXPECT_EQ(after[21 - 1], "Y");  // nothing moved up
  }
}

// A value that differs from the one read is written in the kit's own form: the name as it is, the
// city and password padded with blanks, numbers between blanks. 1e16 becomes " 1D+16 ", with a D
// for the exponent.
TEST_F(WriteBack, DoorSysOwnedLinesInTheKitsFormsWhenChanged) {
  ReadFixtureAs("doorsys/DOOR.SYS", "DOOR.SYS", ReadDoorSys, "DOORSYS");
  s().CallerName = "JOHN Q. PUBLIC";
  s().Caller.City = "Elsewhere";
  // More than 16 bits can hold, to show that the level is not cut to a word.
  s().Caller.SecurityLevel = 70000;
  s().Caller.TotalDownloadBytes = 1e16;
  s().Caller.Password.Assign("NEWPASS");
  WriteBackDoorSys();
  const std::vector<std::string> after = LinesOf("DOOR.SYS");
  EXPECT_EQ(after[10 - 1], "JOHN Q. PUBLIC");
  EXPECT_EQ(after[11 - 1], "Elsewhere               ");
  EXPECT_EQ(after[14 - 1], "NEWPASS     ");
  EXPECT_EQ(after[15 - 1], " 70000 ");
  EXPECT_EQ(after[29 - 1], " 1D+16 ");
  // Kept: the same value in the BBS's own form.
  EXPECT_EQ(after[2 - 1], "2400");
  EXPECT_EQ(after[12 - 1], "217-555-0100");
}

// A comma is ordinary text inside a line. If "Town, ST" were split at it, the lines below would
// all move down by one, which the size check and the comparison would show.
TEST_F(WriteBack, DoorSysCommasStayInTheirLines) {
  const std::vector<std::string> lines =
      WithEdits(Lines(testing_support::Fixture("doorsys/DOOR.SYS")),
                {{1, "COM0:"}, {10, "PUBLIC,JOHN"}, {11, "Town, ST"}, {22, "1,2,3"}});
  ReadAs("DOOR.SYS", DosLines(lines), ReadDoorSys, "DOORSYS");
  s().PageBell = 0;
  WriteBackDoorSys();
  const std::vector<std::string> after = LinesOf("DOOR.SYS");
  ASSERT_EQ(after.size(), 30u);
  // Every line as the BBS wrote it but the one the door changed.
  EXPECT_EQ(after, WithEdits(lines, {{8, " 0 "}}));
}

// A file with LF-only lines (Synchronet and WWIV on Linux) and a byte order
// mark comes back with both, the lines the door changed included.
TEST_F(WriteBack, LineEndsAndAByteOrderMarkGoBackAsTheFileHadThem) {
  const std::string lf = testing_support::Fixture("../hosts/wwiv/DOOR.SYS");
  for (const bool mark : {false, true}) {
    SCOPED_TRACE(mark);
    const std::string bom = mark ? "\xEF\xBB\xBF" : "";
    ReadAs("DOOR.SYS", bom + lf, ReadDoorSys, "DOORSYS");
    s().PageBell = -1;
    WriteBackDoorSys();
    std::vector<std::string> lines = Lines(lf);
    // This file has letters for its switches, so the bell that was turned on comes back as Y.
    lines[8 - 1] = "Y";
    std::string expected = bom;
    // The expected file is built with LF alone, so one CR LF on the changed line would fail the
    // comparison.
    for (const std::string& line : lines)
      expected += line + "\n";
    EXPECT_EQ(Get("DOOR.SYS"), expected);
  }
}

// ---------------------------------------------------------------------------
// CALLINFO.BBS

TEST_F(WriteBack, CallInfoGolden) {
  ReadFixtureAs("callinfo/CALLINFO.BBS", "CALLINFO.BBS", ReadCallInfo, "WILDCAT");
  Spend(30);
  WriteBackCallInfo();
  const std::vector<std::string> expected =
      WithEdits(Lines(testing_support::Fixture("callinfo/CALLINFO.BBS")), {{5, " 15 "}});
  EXPECT_EQ(Get("CALLINFO.BBS"), DosLines(expected));
}

// Some lines are changed by the door and others only need to survive. MONO becomes COLOR through
// AnsiMode and 7 becomes 8 through DataBits, while NOVICE, LOCAL and COM0 go back as they are.
TEST_F(WriteBack, CallInfoLocalAndItsForms) {
  ReadAs("CALLINFO.BBS",
         DosLines(WithEdits(Lines(testing_support::Fixture("callinfo/CALLINFO.BBS")),
                            {{6, "MONO"}, {19, "NOVICE"}, {27, "7"}, {28, "LOCAL"}})),
         ReadCallInfo, "WILDCAT");
  s().AnsiMode = 1;
  s().DataBits = 8;
  WriteBackCallInfo();
  const std::vector<std::string> after = LinesOf("CALLINFO.BBS");
  ASSERT_EQ(after.size(), 29u);
  EXPECT_EQ(after[6 - 1], "COLOR");
  EXPECT_EQ(after[19 - 1], "NOVICE");
  EXPECT_EQ(after[27 - 1], " 8");
  EXPECT_EQ(after[28 - 1], "LOCAL");
  EXPECT_EQ(after[29 - 1], "COM0");
}

TEST_F(WriteBack, CallInfoKeepsTheLinesAfterItsOwn) {
  ReadFixtureAs("callinfo_extra/CALLINFO.BBS", "CALLINFO.BBS", ReadCallInfo, "WILDCAT");
  // Credited minutes reach the file by the same line as spent ones: 45 and 5 more make 50. No time
  // passes here, so nothing else may differ.
  CreditTime(5);
  WriteBackCallInfo();
  const std::vector<std::string> before =
      Lines(testing_support::Fixture("callinfo_extra/CALLINFO.BBS"));
  const std::vector<std::string> after = LinesOf("CALLINFO.BBS");
  // Checked first, since the loop indexes both lists by the size of the old one.
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    if (i == 5 - 1) {
      EXPECT_EQ(after[i], " 50 ");
    } else {
      EXPECT_EQ(after[i], before[i]) << "line " << i + 1;
    }
  }
}

// ---------------------------------------------------------------------------
// DORINFO1.DEF

TEST_F(WriteBack, DorInfoGoldenAndItsOwnTrailingLines) {
  ReadFixtureAs("dorinfo_ra/DORINFO1.DEF", "DORINFO1.DEF", ReadDorInfo, "RBBS");
  Spend(5);
  s().Caller.City = "Upper Marsh";  // a users-file record may change it
  WriteBackDorInfo();
  const std::vector<std::string> expected =
      WithEdits(Lines(testing_support::Fixture("dorinfo_ra/DORINFO1.DEF")),
                {{9, "Upper Marsh             "}, {12, " 40 "}});
  EXPECT_EQ(Get("DORINFO1.DEF"), DosLines(expected));
}

TEST_F(WriteBack, TimeOverdrawnGoesBackAsNoneNeverADay) {
  // 60 minutes given; the caller stays past them (output that waited, a
  // time check that came late): none is left, not the day less the overrun.
  for (const double spent : {60.0, 61.0, 60 * 23 + 59.0, 60 * 24.0 + 1}) {
    SCOPED_TRACE(spent);
    TheDoorState() = DoorState{};
    ReadFixtureAs("dorinfo/DORINFO1.DEF", "DORINFO1.DEF", ReadDorInfo, "RBBS");
    // The values surround the two critical points: exactly the 60 minutes given and one more, then
    // one minute short of a full day and one minute past it. A remainder that wrapped round at a
    // day would show up as something other than 0.
    clock().Advance(static_cast<int64_t>(spent * 60 * platform::kMicrosPerSecond));
    WriteBackDorInfo();
    EXPECT_EQ(LinesOf("DORINFO1.DEF").at(12 - 1), " 0 ");
  }
}

TEST_F(WriteBack, DorInfoGraphicsLineGoesBackAsTheFileHasIt) {
  for (const char* graphics : {"0", "1", "2", " 3 "}) {
    SCOPED_TRACE(graphics);
    const std::string bytes = DosLines(
        WithEdits(Lines(testing_support::Fixture("dorinfo/DORINFO1.DEF")), {{10, graphics}}));
    ReadAs("DORINFO1.DEF", bytes, ReadDorInfo, "RBBS");
    s().AnsiMode = 1 - s().AnsiMode;
    WriteBackDorInfo();
    EXPECT_EQ(Get("DORINFO1.DEF"), bytes);
  }
}

// ---------------------------------------------------------------------------
// PCBOARD.SYS

RecordBytes Pcb14Record() {
  // Offsets count from 0. The tests change the bell at 4, the alarm at 6, the sysop flag at 8, the
  // password at 40, the credit word at 78 and the memorized message at 121; whatever else is set
  // here must come back the same.
  RecordBytes r;
  r.Text(4, " 0").Text(6, "-1").Text(8, " ").Text(11, "Y").Text(13, "38400").Text(18, "14400");
  r.Int16(23, 4).Text(40, "SECRET      ").Int16(63, 1024).Byte(65, 3).Int16(78, 10);
  r.Text(84, "MARISOL DUVANE           ").Int16(109, 45).Byte(111, 2).Int32(121, 77777);
  r.Text(125, "1");
  return r;
}

TEST_F(WriteBack, Pcboard14ChangesOnlyItsFieldsAndKeepsWhatFollows) {
  const std::string tail = "bytes after the record \x01\x02\x03";
  // The file is longer than the record, and the bytes after it have to survive the rewrite.
  ReadAs("PCBOARD.SYS", Pcb14Record().bytes() + tail, ReadPcboard14, "PCB14");
  s().PageBell = -1;
  s().CallerAlarm = 0;
  s().SysopNext = -1;
  s().CreditMinutes = 3;
  s().Caller.Password = "NEWPASS";
  s().Caller.MemorizedMessage = -2;
  WriteBackPcboard14();
  std::string expected = Pcb14Record().bytes();
  expected.replace(4, 2, "-1");
  expected.replace(6, 2, " 0");  // as PCBoard and TOGGLER write it
  expected.replace(8, 1, "N");
  // 10 minutes in the record and 3 credited make 13, or 0x0D, stored low byte first. The length is
  // given because the second byte is zero and would end a plain literal.
  expected.replace(78, 2, std::string("\x0D\x00", 2));
  expected.replace(40, 12, "NEWPASS     ");
  // -2 as four bytes, low byte first.
  expected.replace(121, 4, "\xFE\xFF\xFF\xFF");
  EXPECT_EQ(Get("PCBOARD.SYS"), expected + tail);
}

TEST_F(WriteBack, Pcboard14SysopFlagAndCreditClamp) {
  // Exit takes precedence over next: -1 in both gives X. Both at 0 give a blank. A value that is
  // neither 0 nor -1, such as 5, leaves the byte as it was.
  const struct {
    int32_t next, exit;
    char flag;
  } cases[] = {
      {-1, 0, 'N'}, {0, -1, 'X'}, {-1, -1, 'X'}, {0, 0, ' '}, {5, 0, 'Q'}, {0, 1, 'Q'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.next << " " << c.exit);
    TheDoorState() = DoorState{};
    testing_support::ScopedTestMachine fresh;
    // The flag starts as Q, which none of the switches produces, so a kept byte can be told from a
    // written one.
    ReadAs("PCBOARD.SYS", Pcb14Record().Text(8, "Q").Int16(78, 32000).bytes(), ReadPcboard14,
           "PCB14");
    s().SysopNext = c.next;
    s().ExitAfterCall = c.exit;
    s().CreditMinutes = 1000;  // more than the word holds: clamped, never wrapped
    WriteBackPcboard14();
    const std::string after = Get("PCBOARD.SYS");
    EXPECT_EQ(after[8], c.flag);
    // 32000 + 1000 would be 33000, above the largest signed word. The word stops at 32767, 0x7FFF,
    // stored low byte first.
    EXPECT_EQ(after.substr(78, 2), "\xFF\x7F");
  }
}

TEST_F(WriteBack, Pcboard12SecondsLeftAndFlags) {
  RecordBytes r;
  r.Text(4, "-1").Text(6, " 0").Text(8, "  ").Text(10, "2400").Text(14, "BEATRIX LOWE");
  r.Text(56, "N ").Int16(70, 9);
  // The seconds left are a four-byte Microsoft Binary Format number. 2730 seconds are 45.5
  // minutes, and the reader rounds that down to 45.
  const platform::MbfSingle seconds = platform::EncodeMbfSingle(2730);
  r.Text(76, std::string(seconds.begin(), seconds.end()));
  ReadAs("PCBOARD.SYS", r.bytes() + "tail", ReadPcboard12, "PCB121");
  EXPECT_EQ(s().MinutesAllowed, 45);
  Spend(10);
  s().PageBell = 0;
  // Turns the sysop flag at offset 8 into X; in this record the field is two bytes wide, so a
  // blank follows.
  s().ExitAfterCall = -1;
  WriteBackPcboard12();
  std::string expected = r.bytes();
  expected.replace(4, 2, " 0");  // off, as PCBoard writes it
  expected.replace(8, 2, "X ");  // the alarm did not change: kept
  // Ten minutes of 45 minutes 30 seconds: the 30 seconds are still there.
  const platform::MbfSingle left = platform::EncodeMbfSingle(2730 - 10 * 60);
  expected.replace(76, 4, std::string(left.begin(), left.end()));
  EXPECT_EQ(Get("PCBOARD.SYS"), expected + "tail");
}

TEST_F(WriteBack, SecondsLeftAreWhatIsReallyLeft) {
  // One second in the door takes one second, not the part of a minute.
  RecordBytes r;
  r.Text(4, "-1").Text(6, " 0").Text(8, "  ").Text(10, "2400").Text(14, "BEATRIX LOWE");
  r.Text(56, "N ").Int16(70, 9);
  const platform::MbfSingle seconds = platform::EncodeMbfSingle(2730);
  r.Text(76, std::string(seconds.begin(), seconds.end()));
  ReadAs("PCBOARD.SYS", r.bytes(), ReadPcboard12, "PCB121");
  // One and a half seconds: 2730 - 1.5 = 2728.5, which goes back as 2728.
  clock().Advance(platform::kMicrosPerSecond * 3 / 2);
  WriteBackPcboard12();
  const std::string after = Get("PCBOARD.SYS");
  // Views the four bytes at offset 76 without copying them, so the string must outlive the span.
  const std::span<const uint8_t, 4> field(reinterpret_cast<const uint8_t*>(after.data()) + 76, 4);
  EXPECT_EQ(platform::DecodeMbfSingle(field), 2728);
}

TEST_F(WriteBack, KindDecidesTheFileAndAnUnknownKindTouchesNothing) {
  ReadFixtureAs("dorinfo/DORINFO1.DEF", "DORINFO1.DEF", ReadDorInfo, "RBBS");
  // Five minutes are spent so that a real write would change the file; without them an unchanged
  // file would prove nothing.
  Spend(5);
  const std::string before = Get("DORINFO1.DEF");
  // The kind must match exactly: a mere beginning, an unlisted kind or the right letters in lower
  // case write nothing, even though the path names a file that could be written.
  for (const char* kind : {"", "PCB", "DOOR32", "rbbs"}) {
    s().BbsKind = kind;
    WriteBackDropFile();
    EXPECT_EQ(Get("DORINFO1.DEF"), before) << kind;
  }
  s().BbsKind = "RBBS";
  WriteBackDropFile();
  EXPECT_NE(Get("DORINFO1.DEF"), before);
}

// ---------------------------------------------------------------------------
// Never a torn file.

TEST_F(WriteBack, FullDiskLeavesTheOldFileAndSaysSo) {
  ReadFixtureAs("doorsys_ra52/DOOR.SYS", "DOOR.SYS", ReadDoorSys, "DOORSYS");
  s().PageBell = 0;
  const std::string before = Get("DOOR.SYS");
  // The disk fills up before the first byte, after the first, early, half way, and one byte short
  // of the old file's size.
  for (int64_t after_bytes :
       {int64_t{0}, int64_t{1}, int64_t{100}, static_cast<int64_t>(before.size() / 2),
        static_cast<int64_t>(before.size() - 1)}) {
    SCOPED_TRACE(after_bytes);
    platform::SetReplacementFault({platform::ReplacementFault::Kind::kDiskFull, after_bytes});
    const Ending end = Run(WriteBackDoorSys);
    // A failed write-back is reported but does not end the door: Run sees no exit code.
    EXPECT_FALSE(end.exit_code);
    // rfind from position 0 finds the text only at the very start, so the message must come first
    // on stderr.
    EXPECT_EQ(end.stderr_text.rfind("Could not write back ( " + s().DropFilePath + " )!", 0), 0u)
        << end.stderr_text;
    EXPECT_EQ(Get("DOOR.SYS"), before);
    // The partly written copy is removed as well; only the drop file is left.
    EXPECT_EQ(Entries(), std::vector<std::string>{"DOOR.SYS"});
  }
  // The fault stays set until it is cleared. The state still holds the change, so the same call
  // now succeeds.
  platform::SetReplacementFault({});
  WriteBackDoorSys();
  EXPECT_EQ(LinesOf("DOOR.SYS")[8 - 1], "N");
}

// The write-back killed half way, as by a power cut, in a child process:
// the drop file is the old one, whole.
TEST_F(WriteBack, KilledHalfWayLeavesTheOldFile) {
  for (const char* kind : {"DOORSYS", "PCB14"}) {
    SCOPED_TRACE(kind);
    TheDoorState() = DoorState{};
    testing_support::ScopedTestMachine fresh;
    const bool pcboard = std::string(kind) == "PCB14";
    if (pcboard) {
      ReadAs("PCBOARD.SYS", Pcb14Record().bytes() + std::string(300, 'T'), ReadPcboard14, kind);
    } else {
      ReadFixtureAs("doorsys_ra52/DOOR.SYS", "DOOR.SYS", ReadDoorSys, kind);
    }
    // The two files start with the bell in opposite positions, so each needs its own value to make
    // the write change something.
    s().PageBell = pcboard ? -1 : 0;  // a change in both
    const std::string name = pcboard ? "PCBOARD.SYS" : "DOOR.SYS";
    const std::string before = Get(name);
    // Empties the output buffers before the fork; otherwise the child could hold a second copy of
    // text not yet written.
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Set in the child only, so the parent can still write normally at the end of the pass.
      platform::SetReplacementFault(
          {platform::ReplacementFault::Kind::kKill, static_cast<int64_t>(before.size() / 2)});
      WriteBackDropFile();
      // _exit skips the exit handlers the child inherited from the test program.
      _exit(0);  // not reached: the fault kills the child
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(Get(name), before);
    // The killed run's copy is there, readable by its owner only.
    const auto copies = [&] {
      std::vector<std::string> found;
      for (const std::string& entry : Entries()) {
        // A copy's name starts with a dot, the drop file's name and another dot, so the drop file
        // itself does not match.
        if (entry.rfind("." + name + ".", 0) == 0) found.push_back(entry);
      }
      return found;
    };
    ASSERT_EQ(copies().size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat((dir() / copies()[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The next start takes it away.
    BeginDropFileRead();
    EXPECT_TRUE(copies().empty());

    // The next run writes it whole, beside what the killed one left.
    WriteBackDropFile();
    // The parent's state still holds the changed bell, because the child worked on its own memory.
    EXPECT_NE(Get(name), before);
  }
}

TEST_F(WriteBack, OwnerModeAndLinkAreKept) {
  const std::string bytes = testing_support::Fixture("dorinfo/DORINFO1.DEF");
  Put("RA/NODE1/DORINFO1.DEF", bytes);
  chmod((dir() / "RA/NODE1/DORINFO1.DEF").c_str(), 0640);
  // The target is relative, so it is resolved from the folder the link stands in.
  std::filesystem::create_symlink("RA/NODE1/DORINFO1.DEF", dir() / "DORINFO1.DEF");
  ReadAs("DORINFO1.DEF", bytes, ReadDorInfo, "RBBS");
  // ReadAs wrote through the link; put the mode back as the BBS left it.
  chmod((dir() / "RA/NODE1/DORINFO1.DEF").c_str(), 0640);
  Spend(10);
  WriteBackDorInfo();
  // Renaming a new file over the link would have replaced it with a plain file and left the real
  // one out of date.
  EXPECT_TRUE(std::filesystem::is_symlink(dir() / "DORINFO1.DEF"));
  struct stat st {};
  ASSERT_EQ(stat((dir() / "RA/NODE1/DORINFO1.DEF").c_str(), &st), 0);
  // The mask covers the special bits as well as the nine permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Lines(testing_support::ReadFile(dir() / "RA/NODE1/DORINFO1.DEF"))[12 - 1], " 50 ");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir() / "RA/NODE1")) {
    names.push_back(e.path().filename());
  }
  // The replacement happens in the folder of the real file, and no working copy may stay there.
  EXPECT_EQ(names, std::vector<std::string>{"DORINFO1.DEF"});
}

TEST_F(WriteBack, VanishedDropFileIsReportedNotMade) {
  ReadFixtureAs("callinfo/CALLINFO.BBS", "CALLINFO.BBS", ReadCallInfo, "WILDCAT");
  // Removed after the reader has run, so the state is complete and only the file is gone.
  std::filesystem::remove(dir() / "CALLINFO.BBS");
  const Ending end = Run(WriteBackCallInfo);
  EXPECT_FALSE(end.exit_code);
  EXPECT_NE(end.stderr_text.find("Could not write back"), std::string::npos);
  // Neither a new drop file nor a working copy may appear: the writer replaces an existing file
  // and does not create one.
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
}  // namespace kit
