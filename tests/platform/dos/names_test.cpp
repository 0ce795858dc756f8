#include "platform/dos/names.h"

#include "platform/dos/dos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/errors.h"
#include "tests/support/dos_files.h"
#include "tests/support/test_machine.h"

namespace {

using platform::DosDevice;
using platform::DosError;
using platform::ResolveDosName;
using testing_support::MapDrive;
using testing_support::TempDir;

class DosNames : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    dir_.Write("BBS/PCBOARD.SYS", "x");
    dir_.Write("BBS/NoPage", "plain");
    dir_.Write("BBS/NOPAGEG", "ansi");
    dir_.Write("BBS/Work/Bellhop.LOG", "");
    MapDrive('C', dir_.path());
  }
  TempDir dir_;
};

TEST_F(DosNames, ResolvesAsDosReadsNames) {
  struct Case {
    const char* name;
    const char* host;  // relative to the drive's directory
    bool exists;
  };
  for (const Case& c : {
           Case{"C:\\BBS\\PCBOARD.SYS", "BBS/PCBOARD.SYS", true},
           Case{"C:/BBS/PCBOARD.SYS", "BBS/PCBOARD.SYS", true},
           Case{"c:\\bbs\\pcboard.sys", "BBS/PCBOARD.SYS", true},
           Case{"C:\\BBS\\nopage", "BBS/NoPage", true},
           Case{"C:\\BBS\\NOPAGEG.", "BBS/NOPAGEG", true},
           Case{"C:\\BBS\\nopageg.", "BBS/NOPAGEG", true},
           Case{"C:BBS\\NoPage", "BBS/NoPage", true},
           Case{"C:\\BBS.\\NoPage", "BBS/NoPage", true},
           Case{"C:\\BBS\\.\\NoPage", "BBS/NoPage", true},
           Case{"C:\\BBS\\WORK\\..\\NoPage", "BBS/Work/../NoPage", true},
           Case{"C:\\\\BBS\\\\NoPage", "BBS/NoPage", true},
           Case{"C:\\bbs\\work\\BELLHOP.log", "BBS/Work/Bellhop.LOG", true},
           Case{"C:\\BBS\\NEW.LOG", "BBS/NEW.LOG", false},
           Case{"C:\\BBS\\New.", "BBS/New", false},
           Case{"C:\\BBS\\PCBOARD.SYS  ", "BBS/PCBOARD.SYS", true},
           Case{"C:\\BBS \\NOPAGEG. ", "BBS/NOPAGEG", true},
           Case{"C:\\BBS\\", "BBS", true},
       }) {
    SCOPED_TRACE(c.name);
    const platform::DosPath path = ResolveDosName(c.name);
    EXPECT_EQ(path.device, DosDevice::kNone);
    EXPECT_EQ(path.host, dir_.Host(c.host));
    EXPECT_EQ(path.exists, c.exists);
  }
}

TEST_F(DosNames, NameAsWrittenWinsOverOtherCases) {
  dir_.Write("CASE/Foo", "1");
  dir_.Write("CASE/FOO", "2");
  dir_.Write("CASE/foo", "3");
  EXPECT_EQ(ResolveDosName("C:\\CASE\\Foo").host, dir_.Host("CASE/Foo"));
  EXPECT_EQ(ResolveDosName("C:\\CASE\\foo").host, dir_.Host("CASE/foo"));
  // Otherwise the first in byte order, so the choice never depends on the
  // order of the host's directory.
  EXPECT_EQ(ResolveDosName("C:\\CASE\\fOO").host, dir_.Host("CASE/FOO"));
}

// A file opens by its name as written, with no lookup, when that path is
// there; anything that needs the lookup (a device, a directory, `..` above
// the drive) has no such path.
TEST_F(DosNames, TheAsWrittenPathIsTheFileTheLookupFinds) {
  struct Case {
    const char* name;
    const char* host;  // relative to the drive's directory; null: none
  };
  for (const Case& c : {
           Case{"C:\\BBS\\PCBOARD.SYS", "BBS/PCBOARD.SYS"},
           Case{"C:BBS\\NOPAGEG.", "BBS/NOPAGEG"},
           Case{"C:\\BBS\\.\\Work\\..\\NoPage", "BBS/Work/../NoPage"},
           Case{"c:\\bbs\\pcboard.sys", "bbs/pcboard.sys"},  // looked up when opened
           Case{"C:\\BBS\\", nullptr},
           Case{"C:\\BBS\\..", nullptr},
           Case{"C:\\..\\BBS\\NoPage", nullptr},
           Case{"C:\\BBS\\NUL", nullptr},
           Case{"C:\\BBS\\LPT1:", nullptr},
       }) {
    SCOPED_TRACE(c.name);
    const std::string as_written = platform::AsWrittenHostPath(c.name);
    if (c.host == nullptr) {
      EXPECT_EQ(as_written, "");
      continue;
    }
    EXPECT_EQ(as_written, dir_.Host(c.host));
    if (std::filesystem::exists(as_written)) {
      const platform::DosPath path = ResolveDosName(c.name);
      EXPECT_TRUE(path.exists);
      EXPECT_EQ(path.host, as_written);
    }
  }
}

TEST_F(DosNames, BadNamesAndMissingPaths) {
  struct Case {
    std::string name;
    int number;
  };
  for (const Case& c : {
           Case{"", platform::kBadFileName},
           Case{"C:\\BBS\\*.SYS", platform::kBadFileName},
           Case{"C:\\BBS\\PCBOARD.SY?", platform::kBadFileName},
           Case{"C:\\BBS\\A|B", platform::kBadFileName},
           Case{"C:\\BBS\\A<B", platform::kBadFileName},
           Case{"C:\\BBS\\A:B", platform::kBadFileName},
           Case{"C:\\BBS\\FILE:", platform::kBadFileName},
           Case{"C:\\BBS\\...", platform::kBadFileName},
           Case{std::string("C:\\BBS\\A\x01", 9), platform::kBadFileName},
           Case{std::string("C:\\BBS\\A\0B", 10), platform::kBadFileName},
           Case{"1:\\BBS", platform::kBadFileName},
           Case{"C:\\B*S\\NoPage", platform::kBadFileName},
           Case{std::string(5000, 'A'), platform::kBadFileName},
           Case{"C:\\NOSUCH\\FILE", platform::kPathNotFound},
           Case{"C:\\BBS\\NOSUCH\\FILE", platform::kPathNotFound},
           Case{"C:\\BBS\\PCBOARD.SYS\\FILE", platform::kPathNotFound},
           Case{"D:\\FILE", platform::kPathNotFound},
           Case{"C:\\..\\FILE", platform::kPathNotFound},
           Case{"C:\\BBS\\..\\..\\FILE", platform::kPathNotFound},
           Case{"C:..", platform::kPathNotFound},
       }) {
    SCOPED_TRACE(c.name);
    try {
      ResolveDosName(c.name);
      ADD_FAILURE() << "no error";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number, c.number);
      EXPECT_EQ(e.location, 0);
    }
  }
}

TEST_F(DosNames, DeviceNamesInAnyDirectoryThatExists) {
  struct Case {
    const char* name;
    DosDevice device;
    int printer;
  };
  for (const Case& c : {
           Case{"NUL", DosDevice::kNul, 0},
           Case{"nul.txt", DosDevice::kNul, 0},
           Case{"C:\\BBS\\NUL", DosDevice::kNul, 0},
           Case{"CON", DosDevice::kCon, 0},
           Case{"con:", DosDevice::kCon, 0},
           Case{"NUL ", DosDevice::kNul, 0},
           Case{"LPT1", DosDevice::kPrinter, 1},
           Case{"lpt2:", DosDevice::kPrinter, 2},
           Case{"C:\\BBS\\LPT3.PRN", DosDevice::kPrinter, 3},
           Case{"LPT4", DosDevice::kNone, 0},
           Case{"NULL", DosDevice::kNone, 0},
       }) {
    SCOPED_TRACE(c.name);
    const platform::DosPath path = ResolveDosName(c.name);
    EXPECT_EQ(path.device, c.device);
    EXPECT_EQ(path.printer, c.printer);
  }
  EXPECT_EQ(ResolveDosName("LPT2").host, "/dev/lp1");
  // `IF EXIST DIR\NUL` is how DOS batch files test for a directory.
  EXPECT_THROW(ResolveDosName("C:\\NOSUCH\\NUL"), DosError);
}

TEST_F(DosNames, NoDriveIsTheCurrentDirectoryAndASeparatorTheHostRoot) {
  testing_support::ScopedCurrentDir here(dir_.Host("BBS"));
  EXPECT_EQ(ResolveDosName("pcboard.sys").host, "PCBOARD.SYS");
  EXPECT_EQ(ResolveDosName("work\\bellhop.log").host, "Work/Bellhop.LOG");
  EXPECT_EQ(ResolveDosName("..\\BBS\\NoPage").host, "../BBS/NoPage");

  std::string absolute = dir_.Host("bbs/nopage");
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  EXPECT_EQ(ResolveDosName(absolute).host, dir_.Host("BBS/NoPage"));
  EXPECT_EQ(ResolveDosName("\\..\\" + absolute.substr(1)).host, dir_.Host("BBS/NoPage"));
}

TEST_F(DosNames, UnmappedDrivesNameNoFile) {
  machine().dos().settings().drives = {};
  EXPECT_THROW(ResolveDosName("C:\\BBS\\PCBOARD.SYS"), DosError);
  MapDrive('D', dir_.Host("BBS"));
  EXPECT_EQ(ResolveDosName("d:\\pcboard.sys").host, dir_.Host("BBS/PCBOARD.SYS"));
}

}  // namespace
