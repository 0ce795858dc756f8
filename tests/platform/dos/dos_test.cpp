#include "platform/dos/dos.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <string>

#include "platform/bios/bios.h"
#include "platform/errors.h"
#include "tests/support/dos_files.h"
#include "tests/support/screen_text.h"
#include "tests/support/test_machine.h"

namespace {

using platform::FarPtr;
using platform::ProgramEnd;
using platform::Registers;
using testing_support::ScopedTestMachine;

Registers Call21(platform::Machine& machine, uint16_t ax, Registers r = {}) {
  r.ax = ax;
  machine.Int(0x21, r);
  return r;
}

int EndCode(platform::Machine& machine, uint8_t vector, uint16_t ax) {
  try {
    Registers r;
    r.ax = ax;
    machine.Int(vector, r);
  } catch (const ProgramEnd& end) {
    return end.code;
  }
  return -1;
}

TEST(DosCalls, DateAndWeekday) {
  struct Case {
    int year, month, day, weekday;
  };
  for (const Case& c : {Case{2024, 1, 14, 0}, Case{2024, 1, 15, 1}, Case{2024, 1, 20, 6},
                        Case{2000, 2, 29, 2}, Case{1999, 12, 31, 5}}) {
    ScopedTestMachine test(c.year, c.month, c.day);
    const Registers r = Call21(test.machine(), 0x2A00);
    EXPECT_EQ(r.cx, c.year);
    EXPECT_EQ(r.dh(), c.month);
    EXPECT_EQ(r.dl(), c.day);
    EXPECT_EQ(r.al(), c.weekday);
  }
}

TEST(DosCalls, TimeOfDayToTheHundredth) {
  ScopedTestMachine test(2024, 1, 15, 23, 59, 58);
  test.clock().Advance(1'250'000);
  const Registers r = Call21(test.machine(), 0x2C00);
  EXPECT_EQ(r.ch(), 23);
  EXPECT_EQ(r.cl(), 59);
  EXPECT_EQ(r.dh(), 59);
  EXPECT_EQ(r.dl(), 25);
}

TEST(DosSettings, AreReadWhenTheMachineIsMade) {
  setenv("PORTICO_SHARE", "0", 1);
  setenv("PORTICO_DRIVES", "C=/srv/bbs", 1);
  {
    ScopedTestMachine test;
    EXPECT_TRUE(test.machine().dos().settings_ok());
    EXPECT_FALSE(test.machine().dos().settings().share);
    EXPECT_EQ(test.machine().dos().settings().drives[2], "/srv/bbs");
  }
  setenv("PORTICO_SHARE", "maybe", 1);
  {
    testing::internal::CaptureStderr();
    ScopedTestMachine test;
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(test.machine().dos().settings_ok());
    EXPECT_TRUE(test.machine().dos().settings().share);
    EXPECT_NE(errors.find("PORTICO_SHARE"), std::string::npos) << errors;
  }
  unsetenv("PORTICO_SHARE");
  unsetenv("PORTICO_DRIVES");
}

class DosFunctions : public testing_support::MachineTest {};

TEST_F(DosFunctions, IsVersionFive) {
  const Registers r = Call21(machine(), 0x3000);
  EXPECT_EQ(r.al(), 5);
  EXPECT_EQ(r.ah(), 0);
}

TEST_F(DosFunctions, SetsAndGetsVectors) {
  Registers set;
  set.ds = 0x1234;
  set.dx = 0x5678;
  Call21(machine(), 0x251C, set);
  EXPECT_EQ(machine().GetVector(0x1C), (FarPtr{0x1234, 0x5678}));
  const Registers get = Call21(machine(), 0x351C);
  EXPECT_EQ(get.es, 0x1234);
  EXPECT_EQ(get.bx, 0x5678);
}

TEST_F(DosFunctions, SetsAndGetsTheDiskTransferAddress) {
  Registers set;
  set.ds = 0x2000;
  set.dx = 0x0100;
  Call21(machine(), 0x1A00, set);
  EXPECT_EQ(machine().dos().dta(), (FarPtr{0x2000, 0x0100}));
  const Registers get = Call21(machine(), 0x2F00);
  EXPECT_EQ(get.es, 0x2000);
  EXPECT_EQ(get.bx, 0x0100);
}

TEST_F(DosFunctions, TerminatesThroughEachWay) {
  EXPECT_EQ(EndCode(machine(), 0x21, 0x4C07), 7);
  EXPECT_EQ(EndCode(machine(), 0x21, 0x4CFF), 255);
  EXPECT_EQ(EndCode(machine(), 0x21, 0x0000), 0);
  EXPECT_EQ(EndCode(machine(), 0x20, 0x4C07), 0);
}

TEST_F(DosFunctions, RunsNoChildPrograms) {
  const Registers r = Call21(machine(), 0x4B00);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, 8);
}

TEST_F(DosFunctions, RefusesWhatItDoesNotOffer) {
  for (uint16_t ax : {0x9900, 0x4402, 0x440C, 0x4B05}) {
    SCOPED_TRACE(ax);
    const Registers r = Call21(machine(), ax);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 1);
  }
}

TEST_F(DosFunctions, Ioctl) {
  Registers r;
  r.bx = 1;
  r = Call21(machine(), 0x4400, r);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.dx, 0x80D3);  // the console
  // Raw mode is the one bit a program may change.
  r.bx = 1;
  r.dx = 0x00F3;
  r = Call21(machine(), 0x4401, r);
  r.bx = 1;
  r = Call21(machine(), 0x4400, r);
  EXPECT_EQ(r.dx, 0x80F3);

  r.bx = 9;
  r = Call21(machine(), 0x4400, r);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, 6);

  r = Registers{};
  r = Call21(machine(), 0x4406, r);
  EXPECT_EQ(r.al(), 0x00);  // no key waiting
  machine().bios().keyboard().Push("k");
  r = Registers{};
  r = Call21(machine(), 0x4406, r);
  EXPECT_EQ(r.al(), 0xFF);
}

TEST_F(DosFunctions, SetsTheSharingRetryCountAndPause) {
  EXPECT_EQ(machine().dos().share_retries(), 3);
  EXPECT_EQ(machine().dos().share_pause(), 1);
  Registers r;
  r.dx = 5;
  r.cx = 2;
  r = Call21(machine(), 0x440B, r);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(machine().dos().share_retries(), 5);
  EXPECT_EQ(machine().dos().share_pause(), 2);
}

TEST_F(DosFunctions, DirectConsoleInputAnswersNoKeyWithZf) {
  platform::Keyboard& keyboard = machine().bios().keyboard();
  keyboard.Push("x");
  keyboard.Push(std::string("\0\x44", 2));  // F10
  Registers r;
  r.dx = 0x00FF;
  struct Step {
    uint8_t al;
    bool zero;
  };
  for (const Step& s : {Step{'x', false}, Step{0, false}, Step{0x44, false}, Step{0, true}}) {
    r.dx = 0x00FF;
    r.zero = !s.zero;
    r = Call21(machine(), 0x0600, r);
    EXPECT_EQ(r.al(), s.al);
    EXPECT_EQ(r.zero, s.zero);
  }
}

TEST_F(DosFunctions, DirectConsoleOutputReachesTheScreen) {
  for (uint8_t c : {'O', 'K'}) {
    Registers r;
    r.dx = c;
    r = Call21(machine(), 0x0600, r);
    EXPECT_EQ(r.al(), c);
  }
  EXPECT_EQ(testing_support::Line(machine().bios().screen(), 1), "OK");
}

TEST_F(DosFunctions, MultiplexSaysWhetherSharingIsInstalled) {
  Registers r;
  r.ax = 0x1000;
  machine().Int(0x2F, r);
  EXPECT_EQ(r.al(), 0xFF);
  machine().dos().settings().share = false;
  r.ax = 0x1000;
  machine().Int(0x2F, r);
  EXPECT_EQ(r.al(), 0x00);
  // Other multiplex calls are not answered.
  r.ax = 0x4300;
  machine().Int(0x2F, r);
  EXPECT_EQ(r.ax, 0x4300);
}

class DosFindCall : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    dir_.Write("BBS/PCBOARD.SYS", "x");
    testing_support::MapDrive('C', dir_.path());
    Registers r;
    r.ds = 0x3000;
    r.dx = 0x0200;
    Call21(machine(), 0x1A00, r);
  }
  Registers FindFirst(const std::string& pattern, uint16_t attributes) {
    machine().WriteMemory(kPattern, reinterpret_cast<const uint8_t*>(pattern.data()),
                          pattern.size());
    Registers r;
    r.ds = kPattern.segment;
    r.dx = kPattern.offset;
    r.cx = attributes;
    return Call21(machine(), 0x4E00, r);
  }
  std::string DtaName() {
    char name[13];
    machine().ReadMemory(FarPtr{0x3000, 0x0200 + 0x1E}, reinterpret_cast<uint8_t*>(name), 13);
    return std::string(name, strnlen(name, 13));
  }

  static constexpr FarPtr kPattern{0x3000, 0x0000};
  testing_support::TempDir dir_;
};

TEST_F(DosFindCall, FillsTheDta) {
  const Registers r = FindFirst(std::string("C:\\BBS\\*.SYS\0", 13), 0x3F);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(DtaName(), "PCBOARD.SYS");
  EXPECT_EQ(machine().PeekByte(FarPtr{0x3000, 0x0200 + 0x15}), 0x20);
}

TEST_F(DosFindCall, AnswersErrorsInAxWithCarry) {
  struct Case {
    std::string pattern;
    uint16_t ax;
  };
  for (const Case& c : {
           Case{std::string("C:\\BBS\\MISSING\0", 15), 2},
           Case{std::string("C:\\BBS\\*.XYZ\0", 13), 18},
           Case{std::string("C:\\NOSUCH\\*.*\0", 14), 3},
           // No zero byte within a DOS path's length: not a path.
           Case{std::string(200, 'A'), 3},
       }) {
    SCOPED_TRACE(c.pattern);
    machine().PokeByte(FarPtr{0x3000, 0x0200}, 0xAA);
    const Registers r = FindFirst(c.pattern, 0x3F);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, c.ax);
    // The DTA is untouched when nothing is found.
    EXPECT_EQ(machine().PeekByte(FarPtr{0x3000, 0x0200}), 0xAA);
  }
}

}  // namespace
