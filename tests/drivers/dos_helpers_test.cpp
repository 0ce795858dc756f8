#include "drivers/dos_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/dos.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "tests/support/dos_files.h"
#include "tests/support/test_machine.h"

namespace {

using platform::FarPtr;
using platform::ProgramEnd;
using platform::Registers;
using testing_support::ScopedTestMachine;

int EndCode(uint16_t ax) {
  try {
    Registers r;
    r.ax = ax;
    platform::Int(0x21, r);
  } catch (const ProgramEnd& end) {
    return end.code;
  }
  return -1;
}

TEST(DosDayOfWeek, SundayIsOneAndSaturdaySeven) {
  struct Case {
    int year, month, day;
    int16_t expected;
  };
  for (const Case& c : {Case{2024, 1, 14, 1}, Case{2024, 1, 15, 2}, Case{2024, 1, 17, 4},
                        Case{2024, 1, 20, 7}, Case{2023, 12, 31, 1}}) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    ScopedTestMachine test(c.year, c.month, c.day);
    int16_t day = 99;
    drivers::DosDayOfWeek(day);
    EXPECT_EQ(day, c.expected);
  }
}

// A DOS that answers function 30h with a version of its own and passes the
// rest on.
void PretendVersion(platform::Machine& machine, uint8_t major) {
  const FarPtr dos = machine.GetVector(0x21);
  machine.SetVector(0x21, machine.AddHandler([&machine, dos, major](Registers& r) {
    if (r.ah() == 0x30) {
      r.ax = major;
      return;
    }
    machine.Call(dos, r);
  }));
}

// Counts the calls of the multiplex interrupt and passes them on.
void CountMultiplex(platform::Machine& machine, int& calls) {
  const FarPtr multiplex = machine.GetVector(0x2F);
  machine.SetVector(0x2F, machine.AddHandler([&machine, &calls, multiplex](Registers& r) {
    ++calls;
    machine.Call(multiplex, r);
  }));
}

class ShareDetection : public testing_support::MachineTest {};

TEST_F(ShareDetection, SharingInstalledUnderDos5) {
  int calls = 0;
  CountMultiplex(machine(), calls);
  int16_t result = 7;
  drivers::DetectShare(result);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(calls, 1);
}

TEST_F(ShareDetection, SharingNotInstalled) {
  machine().dos().settings().share = false;
  int16_t result = 7;
  drivers::DetectShare(result);
  EXPECT_EQ(result, 0);
}

TEST(ShareDetectionByVersion, DosBeforeThreeGivesZeroWithoutAskingTheMultiplex) {
  struct Case {
    uint8_t major;
    int16_t result;
    int calls;
  };
  for (const Case& c : {Case{2, 0, 0}, Case{1, 0, 0}, Case{3, -1, 1}, Case{4, -1, 1}}) {
    SCOPED_TRACE(c.major);
    ScopedTestMachine fresh;
    int calls = 0;
    PretendVersion(fresh.machine(), c.major);
    CountMultiplex(fresh.machine(), calls);
    int16_t result = 7;
    drivers::DetectShare(result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(SetShareRetry, SetsTheCountAndPauseOfDos) {
  ScopedTestMachine test;
  int16_t retries = 5;
  int16_t pause = 2;
  drivers::SetShareRetry(retries, pause);
  EXPECT_EQ(test.machine().dos().share_retries(), 5);
  EXPECT_EQ(test.machine().dos().share_pause(), 2);
  retries = 3;
  pause = 1;
  drivers::SetShareRetry(retries, pause);
  EXPECT_EQ(test.machine().dos().share_retries(), 3);
  EXPECT_EQ(test.machine().dos().share_pause(), 1);
}

class DosFindFirst : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    dir_.Write("BBS/PCBOARD.SYS", std::string(128, ' '));
    dir_.MakeDir("BBS/EMPTY");
    testing_support::MapDrive('C', dir_.path());
  }
  // The kit's file test: the name and a zero byte, 45 blanks, attributes 3Fh.
  int16_t Exists(const std::string& name, std::string& buffer) {
    std::string pattern = name + '\0';
    int16_t attributes = 0x3F;
    int16_t result = -99;
    drivers::DosFindFirst(pattern, attributes, buffer, result);
    return result;
  }
  testing_support::TempDir dir_;
};

TEST_F(DosFindFirst, AnswersAsTheKitsFileTestNeeds) {
  struct Case {
    const char* name;
    bool found;
  };
  for (const Case& c : {Case{"C:\\BBS\\PCBOARD.SYS", true}, Case{"c:\\bbs\\pcboard.sys", true},
                        Case{"C:\\BBS\\EMPTY", true}, Case{"C:\\BBS\\MISSING.SYS", false},
                        Case{"C:\\BBS\\EMPTY\\MISSING", false}}) {
    SCOPED_TRACE(c.name);
    std::string buffer(45, ' ');
    const int16_t result = Exists(c.name, buffer);
    if (c.found) {
      EXPECT_EQ(result, 0);
    } else {
      EXPECT_TRUE(result == 2 || result == 18) << result;
    }
    EXPECT_EQ(buffer.size(), 45u);
  }
  std::string buffer(45, ' ');
  EXPECT_EQ(Exists("C:\\NOSUCH\\PCBOARD.SYS", buffer), 3);
}

TEST_F(DosFindFirst, TheBufferGetsTheSearchRecordInPlace) {
  std::string buffer(45, ' ');
  const char* storage = buffer.data();
  ASSERT_EQ(Exists("C:\\BBS\\PCBOARD.SYS", buffer), 0);
  EXPECT_EQ(buffer.data(), storage);
  EXPECT_EQ(buffer[0x15], 0x20);
  EXPECT_EQ(buffer.substr(0x1E, 13), std::string("PCBOARD.SYS\0\0", 13));
  EXPECT_EQ(buffer[0x1A], static_cast<char>(128));
  // DOS writes 43 bytes; the two after them keep their blanks.
  EXPECT_EQ(buffer.substr(43), "  ");
}

TEST_F(DosFindFirst, AShortBufferGetsOnlyItsLength) {
  std::string buffer(10, ' ');
  ASSERT_EQ(Exists("C:\\BBS\\PCBOARD.SYS", buffer), 0);
  EXPECT_EQ(buffer.size(), 10u);
  EXPECT_EQ(buffer[0], 3);  // drive C
}

TEST_F(DosFindFirst, ThePatternMustCarryItsOwnZeroByte) {
  // Without a zero byte of its own the name runs on into what follows it
  // in memory, here the record buffer.
  std::string pattern = "C:\\BBS\\PCBOARD.SYS";
  std::string buffer(45, 'X');
  int16_t attributes = 0x3F;
  int16_t result = 0;
  drivers::DosFindFirst(pattern, attributes, buffer, result);
  EXPECT_NE(result, 0);
}

TEST_F(DosFindFirst, OnlyTheLowByteOfTheAttributesCounts) {
  std::string pattern = std::string("C:\\BBS\\EMPTY") + '\0';
  std::string buffer(45, ' ');
  int16_t attributes = 0x0110;  // directory bit in the low byte
  int16_t result = -99;
  drivers::DosFindFirst(pattern, attributes, buffer, result);
  EXPECT_EQ(result, 0);
  attributes = 0x1000;  // low byte 0: no directories
  drivers::DosFindFirst(pattern, attributes, buffer, result);
  EXPECT_EQ(result, 2);
}

TEST_F(DosFindFirst, SetsTheDtaToTheBuffer) {
  std::string buffer(45, ' ');
  Exists("C:\\BBS\\PCBOARD.SYS", buffer);
  uint8_t in_memory[43];
  machine().ReadMemory(machine().dos().dta(), in_memory, sizeof in_memory);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in_memory), 43), buffer.substr(0, 43));
}

class SetExitCode : public testing_support::MachineTest {};

TEST_F(SetExitCode, TheLastCodeWinsAndTheVectorIsHookedOnce) {
  const FarPtr dos = machine().GetVector(0x21);
  int16_t code = 3;
  drivers::SetExitCode(code);
  const FarPtr hook = machine().GetVector(0x21);
  EXPECT_NE(hook, dos);
  code = 7;
  drivers::SetExitCode(code);
  EXPECT_EQ(machine().GetVector(0x21), hook);

  // Other calls pass through unchanged.
  Registers r;
  r.ax = 0x3000;
  platform::Int(0x21, r);
  EXPECT_EQ(r.al(), 5);

  EXPECT_EQ(EndCode(0x4C00), 7);
  // The terminate call gave the vector back.
  EXPECT_EQ(machine().GetVector(0x21), dos);
  EXPECT_TRUE(machine().InterruptsEnabled());
}

TEST_F(SetExitCode, TheLowByteIsTheCode) {
  for (int16_t value : {int16_t{0x01FF}, int16_t{-1}, int16_t{256}, int16_t{42}}) {
    SCOPED_TRACE(value);
    ScopedTestMachine fresh;
    int16_t code = value;
    drivers::SetExitCode(code);
    EXPECT_EQ(EndCode(0x4C01), value & 0xFF);
  }
}

TEST_F(SetExitCode, ChainsWithAHookInstalledAfterIt) {
  const FarPtr dos = machine().GetVector(0x21);
  int16_t code = 9;
  drivers::SetExitCode(code);
  const FarPtr exit_hook = machine().GetVector(0x21);
  // A later hook (the serial driver's) that gives its vector back on 4Ch.
  int passed = 0;
  machine().SetVector(0x21, machine().AddHandler([&](Registers& r) {
    ++passed;
    if (r.ah() == 0x4C) machine().SetVector(0x21, exit_hook);
    machine().Call(exit_hook, r);
  }));
  EXPECT_EQ(EndCode(0x4C00), 9);
  EXPECT_EQ(passed, 1);
  EXPECT_EQ(machine().GetVector(0x21), dos);
}

}  // namespace
