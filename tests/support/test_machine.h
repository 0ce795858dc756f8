// A fresh Machine on a virtual clock for each test, installed as
// TheMachine() for the test's life; and a console that only counts beeps.
#ifndef PORTICO_TESTS_SUPPORT_TEST_MACHINE_H_
#define PORTICO_TESTS_SUPPORT_TEST_MACHINE_H_

#include <gtest/gtest.h>

#include <memory>

#include "platform/clock.h"
#include "platform/host/console.h"
#include "platform/machine.h"

namespace testing_support {

// Installs a machine whose clock starts at the given local time (a Monday by
// default) and puts the previous one back when destroyed.
class ScopedTestMachine {
 public:
  explicit ScopedTestMachine(int year = 2024, int month = 1, int day = 15, int hour = 12,
                             int minute = 0, int second = 0);
  ~ScopedTestMachine();
  ScopedTestMachine(const ScopedTestMachine&) = delete;
  ScopedTestMachine& operator=(const ScopedTestMachine&) = delete;

  platform::Machine& machine() { return *machine_; }
  platform::VirtualClock& clock() { return *clock_; }

 private:
  platform::Machine* machine_ = nullptr;
  platform::VirtualClock* clock_ = nullptr;
  std::unique_ptr<platform::Machine> previous_;
};

// A test fixture with its own machine.
class MachineTest : public ::testing::Test {
 protected:
  platform::Machine& machine() { return test_machine_.machine(); }
  platform::VirtualClock& clock() { return test_machine_.clock(); }

 private:
  ScopedTestMachine test_machine_;
};

// A headless console front end that counts the speaker's beeps.
class BeepCounter : public platform::ConsoleFrontEnd {
 public:
  explicit BeepCounter(int* beeps) : beeps_(beeps) {}
  bool RunEvents(int64_t) override { return false; }
  bool IsHeadless() const override { return true; }
  void Beep() override { ++*beeps_; }

 private:
  int* beeps_;
};

}  // namespace testing_support

#endif  // PORTICO_TESTS_SUPPORT_TEST_MACHINE_H_
