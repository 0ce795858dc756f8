#include "platform/dos/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/errors.h"
#include "platform/pc/timer.h"
#include "platform/runtime/text_reader.h"
#include "tests/support/dos_files.h"
#include "tests/support/screen_text.h"
#include "tests/support/test_machine.h"

namespace {

using platform::DosFile;
using platform::OpenMode;
using platform::ShareMode;
using testing_support::ErrorOf;
using testing_support::TempDir;

std::string ReadAll(DosFile& file) {
  std::string text;
  uint8_t block[7];  // small, so reads take several calls
  while (const size_t n = file.Read(block, sizeof block))
    text.append(reinterpret_cast<char*>(block), n);
  return text;
}

class DosFiles : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    dir_.Write("BBS/PCBOARD.SYS", "0123456789");
    dir_.MakeDir("BBS/DIR");
    testing_support::MapDrive('C', dir_.path());
  }
  int64_t Ticks() { return machine().timer().ticks(); }

  TempDir dir_;
};

TEST_F(DosFiles, InputReadsTheFileToItsEnd) {
  DosFile file("c:\\bbs\\pcboard.sys", OpenMode::kInput);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Length(), 10);
  EXPECT_EQ(ReadAll(file), "0123456789");
  uint8_t b;
  EXPECT_EQ(file.Read(&b, 1), 0u);
  file.Seek(4);
  EXPECT_EQ(file.Tell(), 4);
  EXPECT_EQ(ReadAll(file), "456789");
  EXPECT_EQ(ErrorOf([&] { file.Write("x"); }), platform::kPathFileAccessError);
}

TEST_F(DosFiles, ASeekToTheStartAfterReadingOrWritingGoesBack) {
  for (OpenMode mode : {OpenMode::kInput, OpenMode::kRandom}) {
    DosFile file("C:\\BBS\\PCBOARD.SYS", mode);
    file.Seek(0);  // at the start already
    uint8_t block[4];
    ASSERT_EQ(file.ReadFully(block, sizeof block), 4u);
    file.Seek(0);
    EXPECT_EQ(ReadAll(file), "0123456789");
    if (mode == OpenMode::kInput) continue;
    file.Seek(0);
    file.Write("ab");
    file.Seek(0);
    EXPECT_EQ(ReadAll(file), "ab23456789");
  }
}

TEST_F(DosFiles, TheRuntimesReaderReadsAnOpenFile) {
  dir_.Write("BBS/BELLHOP.CFG", "C:\\PCB\\PCBOARD.SYS\r\nunused\r\nJOHN\r\n\"DOE, J\", 45\r\n");
  DosFile file("C:\\BBS\\bellhop.cfg", OpenMode::kInput);
  platform::TextReader reader(file);
  EXPECT_EQ(reader.ReadLine(), "C:\\PCB\\PCBOARD.SYS");
  EXPECT_EQ(reader.ReadLine(), "unused");
  EXPECT_EQ(reader.ReadLine(), "JOHN");
  EXPECT_EQ(reader.ReadItem(), "DOE, J");
  EXPECT_EQ(reader.ReadNumber(), 45);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(ErrorOf([&] { reader.ReadLine(); }), platform::kInputPastEnd);
}

TEST_F(DosFiles, OutputCreatesOrEmptiesAndAppendAddsAtTheEnd) {
  {
    DosFile file("C:\\BBS\\Bellhop.LOG", OpenMode::kOutput);
    file.Write("first\r\n");
    EXPECT_EQ(ErrorOf([&] { ReadAll(file); }), platform::kPathFileAccessError);
  }
  EXPECT_EQ(dir_.Read("BBS/Bellhop.LOG"), "first\r\n");
  {
    DosFile file("C:\\BBS\\BELLHOP.LOG", OpenMode::kAppend);
    EXPECT_EQ(file.Tell(), 7);
    file.Write("second\r\n");
    file.Flush();
  }
  EXPECT_EQ(dir_.Read("BBS/Bellhop.LOG"), "first\r\nsecond\r\n");
  {
    DosFile file("C:\\BBS\\bellhop.log", OpenMode::kOutput);
    file.Write("third");
  }
  EXPECT_EQ(dir_.Read("BBS/Bellhop.LOG"), "third");
  EXPECT_FALSE(dir_.Exists("BBS/bellhop.log"));
}

TEST_F(DosFiles, RandomAndBinaryReadAndWriteAnywhere) {
  for (OpenMode mode : {OpenMode::kRandom, OpenMode::kBinary}) {
    DosFile file("C:\\BBS\\PCBOARD.SYS", mode);
    file.Seek(2);
    file.Write("AB");
    file.Seek(12);
    file.Write("Z");
    EXPECT_EQ(file.Length(), 13);
    file.Seek(0);
    uint8_t block[13];
    ASSERT_EQ(file.ReadFully(block, sizeof block), 13u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 13), std::string("01AB456789\0\0Z", 13));
    file.Seek(1);
    file.Write("1");
  }
  DosFile created("C:\\BBS\\USERS", OpenMode::kRandom);
  EXPECT_EQ(created.Length(), 0);
  EXPECT_TRUE(dir_.Exists("BBS/USERS"));
}

TEST_F(DosFiles, OpenFailuresGiveTheRuntimesNumbers) {
  struct Case {
    const char* name;
    OpenMode mode;
    int number;
  };
  for (const Case& c : {
           Case{"C:\\BBS\\MISSING.TXT", OpenMode::kInput, platform::kFileNotFound},
           Case{"C:\\NOSUCH\\FILE.TXT", OpenMode::kInput, platform::kPathNotFound},
           Case{"C:\\NOSUCH\\FILE.TXT", OpenMode::kOutput, platform::kPathNotFound},
           Case{"C:\\BBS\\PCBOARD.SYS\\X", OpenMode::kRandom, platform::kPathNotFound},
           Case{"E:\\FILE.TXT", OpenMode::kAppend, platform::kPathNotFound},
           Case{"C:\\BBS\\*.SYS", OpenMode::kInput, platform::kBadFileName},
           Case{"C:\\BBS\\A|B", OpenMode::kOutput, platform::kBadFileName},
           Case{"", OpenMode::kInput, platform::kBadFileName},
           Case{"C:\\BBS\\DIR", OpenMode::kInput, platform::kPathFileAccessError},
           Case{"C:\\BBS\\DIR", OpenMode::kOutput, platform::kPathFileAccessError},
           Case{"C:\\BBS\\DIR", OpenMode::kRandom, platform::kPathFileAccessError},
           Case{"C:\\", OpenMode::kInput, platform::kPathFileAccessError},
           Case{"LPT1", OpenMode::kInput, platform::kPathFileAccessError},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { DosFile file(c.name, c.mode); }), c.number);
  }
  EXPECT_FALSE(dir_.Exists("BBS/MISSING.TXT"));
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

TEST_F(DosFiles, FailedOpensLeaveNoDescriptorBehind) {
  DosFile held("C:\\BBS\\PCBOARD.SYS", OpenMode::kInput, ShareMode::kDenyAll);
  const int before = OpenDescriptors();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ErrorOf([] { DosFile f("C:\\BBS\\DIR", OpenMode::kInput); }), 75);
    EXPECT_EQ(ErrorOf([] { DosFile f("C:\\BBS\\PCBOARD.SYS", OpenMode::kInput); }), 70);
    EXPECT_EQ(ErrorOf([] { DosFile f("C:\\BBS\\MISSING", OpenMode::kInput); }), 53);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(DosFiles, AFileTheHostWillNotLetUsWriteIsPermissionDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const std::string host = dir_.Write("BBS/LOCKED.DAT", "keep");
  ASSERT_EQ(chmod(host.c_str(), 0444), 0);
  EXPECT_EQ(ErrorOf([&] { DosFile f("C:\\BBS\\LOCKED.DAT", OpenMode::kOutput); }),
            platform::kPermissionDenied);
  EXPECT_EQ(ErrorOf([&] { DosFile f("C:\\BBS\\LOCKED.DAT", OpenMode::kAppend); }),
            platform::kPermissionDenied);
  // A random file the host will not write is opened for reading, as the
  // runtime fell back.
  DosFile file("C:\\BBS\\LOCKED.DAT", OpenMode::kRandom);
  EXPECT_EQ(ReadAll(file), "keep");
  EXPECT_EQ(ErrorOf([&] { file.Write("x"); }), platform::kPathFileAccessError);
}

TEST_F(DosFiles, AFullDiskIsError61) {
  testing_support::MapDrive('D', "/dev");
  DosFile file("D:\\FULL", OpenMode::kOutput);
  EXPECT_EQ(ErrorOf([&] { file.Write("x"); }), platform::kDiskFull);
}

TEST_F(DosFiles, AnAppendThatFailsPartWayIsCutBackToWhereItBegan) {
  // A file-size limit stands in for a disk that fills in the middle of a
  // write: the first 3 bytes go, then the host refuses the rest.
  dir_.Write("BBS/BELLHOP.LOG", "first\r\n");
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  int error = 0;
  {
    DosFile file("C:\\BBS\\BELLHOP.LOG", OpenMode::kAppend);
    error = ErrorOf([&] { file.Write(std::string(64, '*') + "\r\n"); });
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_NE(error, 0);
  EXPECT_EQ(dir_.Read("BBS/BELLHOP.LOG"), "first\r\n");
  // The next line starts on a line of its own.
  {
    DosFile file("C:\\BBS\\BELLHOP.LOG", OpenMode::kAppend);
    file.Write("second\r\n");
  }
  EXPECT_EQ(dir_.Read("BBS/BELLHOP.LOG"), "first\r\nsecond\r\n");
}

TEST_F(DosFiles, AppendToAFifoNeedsNoSeek) {
  const std::filesystem::path fifo = std::filesystem::path(dir_.path()) / "BBS" / "LOGPIPE";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    DosFile file("C:\\BBS\\LOGPIPE", OpenMode::kAppend);
    file.Write("a line\r\n");
  }
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 8);
  EXPECT_EQ(std::string(got, 8), "a line\r\n");
  ::close(reader);
}

TEST_F(DosFiles, AClosedFileRefusesEverything) {
  DosFile file("C:\\BBS\\PCBOARD.SYS", OpenMode::kInput);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  uint8_t b;
  EXPECT_EQ(ErrorOf([&] { file.Read(&b, 1); }), platform::kPathFileAccessError);
  EXPECT_EQ(ErrorOf([&] { file.Length(); }), platform::kPathFileAccessError);
  file.Close();  // twice is harmless

  DosFile moved = DosFile("C:\\BBS\\PCBOARD.SYS", OpenMode::kInput);
  DosFile target;
  target = std::move(moved);
  // A moved-from file is closed.
  EXPECT_FALSE(moved.IsOpen());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(ReadAll(target), "0123456789");
}

TEST_F(DosFiles, PositionsBeyondDosRangeAreRefused) {
  DosFile file("C:\\BBS\\PCBOARD.SYS", OpenMode::kBinary);
  EXPECT_EQ(ErrorOf([&] { file.Seek(-1); }), platform::kBadRecordNumber);
  EXPECT_EQ(ErrorOf([&] { file.Seek(int64_t{1} << 32); }), platform::kBadRecordNumber);
  EXPECT_EQ(ErrorOf([&] { file.Lock((int64_t{1} << 32) - 1, 2); }), platform::kBadRecordNumber);
}

TEST_F(DosFiles, SharingModesMeetAsOnDos) {
  struct Case {
    OpenMode first_mode;
    ShareMode first_share;
    OpenMode second_mode;
    ShareMode second_share;
    int number;  // of the second open
  };
  constexpr auto kIn = OpenMode::kInput;
  constexpr auto kOut = OpenMode::kOutput;
  constexpr auto kRandom = OpenMode::kRandom;
  for (const Case& c : {
           Case{kIn, ShareMode::kCompatibility, kIn, ShareMode::kCompatibility, 0},
           Case{kOut, ShareMode::kCompatibility, kRandom, ShareMode::kCompatibility, 0},
           Case{kRandom, ShareMode::kDenyNone, kRandom, ShareMode::kDenyNone, 0},
           Case{kIn, ShareMode::kDenyWrite, kIn, ShareMode::kCompatibility, 0},
           Case{kIn, ShareMode::kDenyWrite, kIn, ShareMode::kDenyWrite, 0},
           Case{kOut, ShareMode::kDenyRead, kOut, ShareMode::kCompatibility, 0},
           Case{kIn, ShareMode::kDenyAll, kIn, ShareMode::kCompatibility, 70},
           Case{kIn, ShareMode::kDenyAll, kOut, ShareMode::kDenyNone, 70},
           Case{kIn, ShareMode::kDenyWrite, kOut, ShareMode::kCompatibility, 70},
           Case{kIn, ShareMode::kDenyWrite, kRandom, ShareMode::kDenyNone, 70},
           Case{kOut, ShareMode::kDenyRead, kIn, ShareMode::kCompatibility, 70},
           // Denying what another open already does.
           Case{kOut, ShareMode::kCompatibility, kIn, ShareMode::kDenyWrite, 70},
           Case{kIn, ShareMode::kCompatibility, kRandom, ShareMode::kDenyRead, 70},
           Case{kRandom, ShareMode::kDenyNone, kIn, ShareMode::kDenyAll, 70},
       }) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.first_mode) << "/" << static_cast<int>(c.first_share)
                 << " then " << static_cast<int>(c.second_mode) << "/"
                 << static_cast<int>(c.second_share));
    dir_.Write("BBS/SHARED.DAT", "data");
    DosFile first("C:\\BBS\\SHARED.DAT", c.first_mode, c.first_share);
    const int64_t before = Ticks();
    EXPECT_EQ(
        ErrorOf([&] { DosFile second("C:\\BBS\\SHARED.DAT", c.second_mode, c.second_share); }),
        c.number);
    // A refused open was tried again three times, a tick apart.
    EXPECT_EQ(Ticks() - before, c.number ? 3 : 0);
  }
}

TEST_F(DosFiles, ARefusedOutputOpenLeavesTheFileAlone) {
  DosFile reader("C:\\BBS\\PCBOARD.SYS", OpenMode::kInput, ShareMode::kDenyWrite);
  EXPECT_EQ(ErrorOf([&] { DosFile f("C:\\BBS\\PCBOARD.SYS", OpenMode::kOutput); }), 70);
  EXPECT_EQ(dir_.Read("BBS/PCBOARD.SYS"), "0123456789");
  // Once the first is closed the file is free again.
  reader.Close();
  DosFile writer("C:\\BBS\\PCBOARD.SYS", OpenMode::kOutput, ShareMode::kDenyAll);
  EXPECT_EQ(dir_.Read("BBS/PCBOARD.SYS"), "");
}

TEST_F(DosFiles, WithoutSharingModesAreIgnoredAndLocksDoNothing) {
  machine().dos().settings().share = false;
  // Both deny all: with sharing the second open would be refused.
  DosFile first("C:\\BBS\\PCBOARD.SYS", OpenMode::kRandom, ShareMode::kDenyAll);
  DosFile second("C:\\BBS\\PCBOARD.SYS", OpenMode::kRandom, ShareMode::kDenyAll);
  first.Lock(0, 10);
  const int64_t before = Ticks();
  EXPECT_EQ(ErrorOf([&] { second.Lock(0, 10); }), 0);
  EXPECT_EQ(Ticks() - before, 0) << "a lock that does nothing is not retried";
  second.Seek(0);
  EXPECT_EQ(ErrorOf([&] { second.Write("xy"); }), 0);
  EXPECT_EQ(ErrorOf([&] { second.Unlock(0, 10); }), 0);
  first.Unlock(0, 10);
}

TEST_F(DosFiles, AConflictingLockIsRetriedThenRefused) {
  DosFile first("C:\\BBS\\PCBOARD.SYS", OpenMode::kRandom, ShareMode::kDenyNone);
  DosFile second("C:\\BBS\\PCBOARD.SYS", OpenMode::kRandom, ShareMode::kDenyNone);
  first.Lock(2, 4);
  struct Case {
    int64_t offset;
    int64_t length;
    int number;
  };
  for (const Case& c : {
           Case{0, 2, 0},                   // just before
           Case{6, 4, 0},                   // just after
           Case{5, 1, 70},                  // the last byte
           Case{0, 3, 70},                  // over the first byte
           Case{0, 10, 70}, Case{3, 0, 0},  // nothing
       }) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
    const int64_t before = Ticks();
    EXPECT_EQ(ErrorOf([&] { second.Lock(c.offset, c.length); }), c.number);
    EXPECT_EQ(Ticks() - before, c.number ? 3 : 0);
    if (c.number == 0) second.Unlock(c.offset, c.length);
  }
  first.Unlock(2, 4);
  second.Lock(2, 4);
}

TEST_F(DosFiles, TheRetryCountAndPauseComeFromFunction440B) {
  DosFile first("C:\\BBS\\PCBOARD.SYS", OpenMode::kRandom, ShareMode::kDenyNone);
  DosFile second("C:\\BBS\\PCBOARD.SYS", OpenMode::kRandom, ShareMode::kDenyNone);
  first.Lock(0, 10);
  struct Case {
    uint16_t retries;
    uint16_t pause;
  };
  for (const Case& c : {Case{5, 2}, Case{0, 7}, Case{1, 0}, Case{3, 1}}) {
    platform::Registers r;
    r.ax = 0x440B;
    r.dx = c.retries;
    r.cx = c.pause;
    machine().Int(0x21, r);
    const int64_t before = Ticks();
    EXPECT_EQ(ErrorOf([&] { second.Lock(0, 1); }), 70);
    EXPECT_EQ(Ticks() - before, c.retries * c.pause);
  }
}

// Gives up a lock of another file when the clock reaches a time, as another
// node would while this one retries.
class LockReleaser : public platform::Device {
 public:
  LockReleaser(DosFile& file, int64_t at) : file_(file), at_(at) {}
  bool RunEvents(int64_t now) override {
    if (done_ || now < at_) return false;
    file_.Unlock(0, 10);
    done_ = true;
    return true;
  }
  int64_t NextDeadline(int64_t) const override { return done_ ? platform::kNever : at_; }

 private:
  DosFile& file_;
  int64_t at_;
  bool done_ = false;
};

TEST_F(DosFiles, ALockGivenUpDuringTheRetriesIsTaken) {
  DosFile first("C:\\BBS\\PCBOARD.SYS", OpenMode::kRandom, ShareMode::kDenyNone);
  DosFile second("C:\\BBS\\PCBOARD.SYS", OpenMode::kRandom, ShareMode::kDenyNone);
  first.Lock(0, 10);
  // Freed between the second and third tick from now.
  LockReleaser releaser(first, platform::Timer::TickTime(Ticks() + 2) + 1);
  machine().AddDevice(&releaser);
  const int64_t before = Ticks();
  second.Lock(0, 10);
  EXPECT_EQ(Ticks() - before, 3);
  machine().RemoveDevice(&releaser);
}

TEST_F(DosFiles, ClosingOneOpenKeepsTheLocksOfAnother) {
  DosFile first("C:\\BBS\\PCBOARD.SYS", OpenMode::kRandom, ShareMode::kDenyNone);
  first.Lock(0, 10);
  { DosFile other("C:\\BBS\\PCBOARD.SYS", OpenMode::kInput, ShareMode::kDenyNone); }
  DosFile second("C:\\BBS\\PCBOARD.SYS", OpenMode::kRandom, ShareMode::kDenyNone);
  EXPECT_EQ(ErrorOf([&] { second.Lock(0, 1); }), 70);
  first.Close();
  second.Lock(0, 1);
}

TEST_F(DosFiles, NulReadsEmptyAndSwallowsWrites) {
  for (const char* name : {"NUL", "C:\\BBS\\nul.dat"}) {
    DosFile file(name, OpenMode::kRandom);
    EXPECT_EQ(file.device(), platform::DosDevice::kNul);
    file.Write("gone");
    EXPECT_EQ(ReadAll(file), "");
    EXPECT_EQ(file.Length(), 0);
  }
  EXPECT_FALSE(dir_.Exists("BBS/nul.dat"));
}

TEST_F(DosFiles, APrinterThatIsAFileIsCreatedAndAppended) {
  auto& settings = machine().dos().settings();
  settings.printers[0] = dir_.Host("printer.out");
  settings.printer_named[0] = true;
  {
    DosFile lpt("LPT1", OpenMode::kOutput);
    EXPECT_EQ(lpt.device(), platform::DosDevice::kPrinter);
    lpt.Write("entry one\r\n");
  }
  {
    DosFile lpt("lpt1:", OpenMode::kOutput);
    lpt.Write("entry two\r\n");
  }
  EXPECT_EQ(dir_.Read("printer.out"), "entry one\r\nentry two\r\n");
}

TEST_F(DosFiles, PrinterFailuresAreTheirOwn) {
  auto& settings = machine().dos().settings();
  // Out of paper.
  settings.printers[1] = "/dev/full";
  DosFile full("LPT2", OpenMode::kOutput);
  EXPECT_EQ(ErrorOf([&] { full.Write("x\r\n"); }), platform::kOutOfPaper);
  // A device that is not there is a fault, and nothing is made in its place.
  settings.printers[2] = dir_.Host("lp2");
  EXPECT_EQ(ErrorOf([&] { DosFile f("LPT3", OpenMode::kOutput); }), platform::kDeviceFault);
  EXPECT_FALSE(dir_.Exists("lp2"));
  settings.printers[2] = dir_.Host("NOSUCH/lp2");
  settings.printer_named[2] = true;
  EXPECT_EQ(ErrorOf([&] { DosFile f("LPT3", OpenMode::kOutput); }), platform::kDeviceFault);
}

TEST_F(DosFiles, ConReadsKeysUntilCtrlZ) {
  platform::Keyboard& keyboard = machine().bios().keyboard();
  keyboard.Push("A");
  keyboard.Push(std::string("\0;", 2));  // F1
  keyboard.Push("\x1A");
  keyboard.Push("B");
  DosFile con("CON", OpenMode::kBinary);
  EXPECT_EQ(ReadAll(con), std::string("A\0;", 3));
}

TEST_F(DosFiles, ConWritesThroughTheConsoleOutput) {
  DosFile con("con", OpenMode::kOutput);
  con.Write("shown\r\n\x1b[1;31mred");
  const platform::Screen& screen = machine().bios().screen();
  EXPECT_EQ(testing_support::Line(screen, 1), "shown");
  EXPECT_EQ(testing_support::Line(screen, 2), "red");
  EXPECT_EQ(testing_support::AttrAt(screen, 2, 1), 0x0C);
}

}  // namespace
