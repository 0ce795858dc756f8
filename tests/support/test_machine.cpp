#include "tests/support/test_machine.h"

namespace testing_support {

ScopedTestMachine::ScopedTestMachine(int year, int month, int day, int hour, int minute,
                                     int second) {
  auto clock = std::make_unique<platform::VirtualClock>(year, month, day, hour, minute, second);
  clock_ = clock.get();
  auto machine = std::make_unique<platform::Machine>(std::move(clock));
  machine_ = machine.get();
  previous_ = platform::InstallMachine(std::move(machine));
}

ScopedTestMachine::~ScopedTestMachine() {
  platform::InstallMachine(std::move(previous_));
}

}  // namespace testing_support
