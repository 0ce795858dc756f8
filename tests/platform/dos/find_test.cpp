#include "platform/dos/find.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "platform/dos/dos.h"
#include "tests/support/dos_files.h"
#include "tests/support/test_machine.h"

namespace {

using platform::FindFirst;
using platform::SearchRecord;
using testing_support::TempDir;

std::string RecordName(const SearchRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.data() + 0x1E));
}

uint16_t Word(const SearchRecord& r, size_t at) {
  return static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
}

// Sets a file's modification time to a local date and time.
void SetLocalTime(const std::string& host, int year, int month, int day, int hour, int minute,
                  int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  const timespec times[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
}

class DosFind : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    dir_.Write("BBS/PCBOARD.SYS", std::string(128, 'p'));
    dir_.Write("BBS/NoPage", "plain");
    dir_.Write("BBS/NOPAGEG", "ansi");
    dir_.Write("BBS/readme.txt", "r");
    dir_.Write("BBS/longfilename.text", "l");
    dir_.Write("BBS/two.dots.txt", "d");
    dir_.Write("BBS/A", "a");
    dir_.Write("BBS/AB", "ab");
    dir_.Write("BBS/ABC", "abc");
    dir_.Write("BBS/SUB/INSIDE.DAT", "i");
    dir_.MakeDir("BBS/EMPTY");
    testing_support::MapDrive('C', dir_.path());
  }

  TempDir dir_;
};

TEST_F(DosFind, AnswersAsDos) {
  struct Case {
    const char* pattern;
    uint8_t attributes;
    int result;
    const char* name;  // of the entry found
  };
  for (const Case& c : {
           Case{"C:\\BBS\\PCBOARD.SYS", 0x3F, 0, "PCBOARD.SYS"},
           Case{"c:\\bbs\\pcboard.sys", 0x00, 0, "PCBOARD.SYS"},
           Case{"C:\\BBS\\NOPAGEG.", 0x3F, 0, "NOPAGEG"},
           Case{"C:\\BBS\\PCBOARD.SYS ", 0x3F, 0, "PCBOARD.SYS"},
           Case{"C:\\BBS\\nopage", 0x3F, 0, "NOPAGE"},
           Case{"C:\\BBS\\MISSING.TXT", 0x3F, 2, ""},
           Case{"C:\\BBS\\*.XYZ", 0x3F, 18, ""},
           Case{"C:\\BBS\\EMPTY\\*.*", 0x00, 18, ""},
           Case{"C:\\NOSUCH\\*.*", 0x3F, 3, ""},
           Case{"C:\\NOSUCH\\FILE", 0x3F, 3, ""},
           Case{"C:\\BBS\\PCBOARD.SYS\\X", 0x3F, 3, ""},
           Case{"Q:\\FILE", 0x3F, 3, ""},
           Case{"C:\\BBS\\", 0x3F, 3, ""},
           Case{"C:\\BBS\\A|B", 0x3F, 3, ""},
           Case{"C:\\B?S\\PCBOARD.SYS", 0x3F, 3, ""},
           Case{"C:\\BBS\\*.SYS", 0x00, 0, "PCBOARD.SYS"},
           Case{"C:\\BBS\\*.s?s", 0x00, 0, "PCBOARD.SYS"},
           Case{"C:\\BBS\\PCB*.*", 0x00, 0, "PCBOARD.SYS"},
           Case{"C:\\BBS\\PCB*X.SYS", 0x00, 0, "PCBOARD.SYS"},
           Case{"C:\\BBS\\README.*", 0x00, 0, "README.TXT"},
           // `?` also matches the blanks that pad a short name.
           Case{"C:\\BBS\\A?", 0x00, 0, "A"},
           Case{"C:\\BBS\\?B", 0x00, 0, "AB"},
           Case{"C:\\BBS\\??C", 0x00, 0, "ABC"},
           Case{"C:\\BBS\\NOPAGE?", 0x00, 0, "NOPAGEG"},
           // Without a dot the extension is empty: `*` finds only names
           // without one, `*.*` all.
           Case{"C:\\BBS\\*", 0x00, 0, "A"},
           Case{"C:\\BBS\\P*", 0x00, 18, ""},
           Case{"C:\\BBS\\P*.*", 0x00, 0, "PCBOARD.SYS"},
           // Names with no 8.3 form take no part in a wildcard search, but
           // are found when named whole.
           Case{"C:\\BBS\\LONG*.*", 0x00, 18, ""},
           Case{"C:\\BBS\\TWO*.*", 0x00, 18, ""},
           Case{"C:\\BBS\\longfilename.text", 0x00, 0, "LONGFILENAME"},
           // Directories only with their bit.
           Case{"C:\\BBS\\SUB", 0x00, 2, ""},
           Case{"C:\\BBS\\SUB", 0x10, 0, "SUB"},
           Case{"C:\\BBS\\S*", 0x00, 18, ""},
           Case{"C:\\BBS\\S*", 0x10, 0, "SUB"},
           // Below a root a directory starts with `.` and `..`.
           Case{"C:\\BBS\\SUB\\*.*", 0x10, 0, "."},
           Case{"C:\\BBS\\SUB\\*.*", 0x00, 0, "INSIDE.DAT"},
           Case{"C:\\BBS\\SUB\\..", 0x10, 0, ".."},
           Case{"C:\\*.*", 0x10, 0, "BBS"},
           // A volume-label search: no volume here has a label.
           Case{"C:\\BBS\\*.*", 0x08, 18, ""},
           // Devices are in every directory that exists.
           Case{"C:\\BBS\\NUL", 0x00, 0, "NUL"},
           Case{"lpt1", 0x00, 0, "LPT1"},
           Case{"C:\\NOSUCH\\NUL", 0x00, 3, ""},
       }) {
    SCOPED_TRACE(c.pattern);
    SearchRecord record{};
    EXPECT_EQ(FindFirst(c.pattern, c.attributes, record), c.result);
    if (c.result == 0) {
      EXPECT_EQ(RecordName(record), c.name);
    }
  }
}

TEST_F(DosFind, FillsTheSearchRecord) {
  SetLocalTime(dir_.Host("BBS/PCBOARD.SYS"), 2024, 3, 5, 14, 7, 37);
  SearchRecord record;
  record.fill(0xEE);
  ASSERT_EQ(FindFirst("C:\\BBS\\pcb*.*", 0x3F, record), 0);
  EXPECT_EQ(record[0x00], 3);  // drive C
  EXPECT_EQ(std::string(record.begin() + 0x01, record.begin() + 0x0C), "PCB????????");
  EXPECT_EQ(record[0x0C], 0x3F);
  EXPECT_EQ(record[0x15], 0x20);  // archive
  EXPECT_EQ(Word(record, 0x16), (14 << 11) | (7 << 5) | (37 / 2));
  EXPECT_EQ(Word(record, 0x18), ((2024 - 1980) << 9) | (3 << 5) | 5);
  EXPECT_EQ(Word(record, 0x1A), 128);
  EXPECT_EQ(Word(record, 0x1C), 0);
  const std::string name(record.begin() + 0x1E, record.end());
  EXPECT_EQ(name, std::string("PCBOARD.SYS\0\0", 13));
}

TEST_F(DosFind, RecordOfALargeReadOnlyFileAndADirectory) {
  const std::string host = dir_.Write("BBS/BIG.DAT", "");
  ASSERT_EQ(truncate(host.c_str(), 0x12345678), 0);
  ASSERT_EQ(chmod(host.c_str(), 0444), 0);
  SetLocalTime(host, 1975, 6, 1, 0, 0, 0);  // before DOS's epoch
  SearchRecord record{};
  ASSERT_EQ(FindFirst("C:\\BBS\\BIG.DAT", 0x00, record), 0);
  EXPECT_EQ(record[0x15], 0x21);
  EXPECT_EQ(Word(record, 0x1A), 0x5678);
  EXPECT_EQ(Word(record, 0x1C), 0x1234);
  EXPECT_EQ(Word(record, 0x18), (0 << 9) | (1 << 5) | 1);  // 1980-01-01
  EXPECT_EQ(Word(record, 0x16), 0);

  ASSERT_EQ(FindFirst("C:\\BBS\\EMPTY", 0x10, record), 0);
  EXPECT_EQ(record[0x15], 0x10);
  EXPECT_EQ(Word(record, 0x1A), 0);
}

TEST_F(DosFind, ADeviceIsFoundWithTheDeviceAttribute) {
  SearchRecord record{};
  ASSERT_EQ(FindFirst("C:\\BBS\\NUL.TXT", 0x00, record), 0);
  EXPECT_EQ(record[0x15], 0x40);
  EXPECT_EQ(RecordName(record), "NUL");
  // Stamped with the machine's clock: 2024-01-15 12:00:00.
  EXPECT_EQ(Word(record, 0x18), (44 << 9) | (1 << 5) | 15);
  EXPECT_EQ(Word(record, 0x16), 12 << 11);
}

TEST_F(DosFind, RelativePatternsSearchTheCurrentDirectory) {
  testing_support::ScopedCurrentDir here(dir_.Host("BBS"));
  SearchRecord record{};
  ASSERT_EQ(FindFirst("*.sys", 0x00, record), 0);
  EXPECT_EQ(RecordName(record), "PCBOARD.SYS");
  EXPECT_EQ(record[0x00], 0);  // no drive named
  ASSERT_EQ(FindFirst("SUB\\*.*", 0x00, record), 0);
  EXPECT_EQ(RecordName(record), "INSIDE.DAT");
}

}  // namespace
