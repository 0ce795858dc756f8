// What the fuzz targets of the kit and the door stand on: an input taken
// apart from the front, and one door run per input on a fresh machine.
//
// A DoorRun installs a machine on a virtual clock (Monday 2024-01-15,
// 12:00:00) for its life, with drive C and the current directory on one
// temporary directory of the process, emptied at the start of every run
// (so the fuzzer must be given absolute paths), and a sysop keyboard of keys
// at machine times. The door's state lives in the machine, so every run
// starts afresh.
// Waits take no real time, so a run that waits for a caller's key ends at
// the kit's keyboard limit within the same input.
#ifndef PORTICO_FUZZ_SUPPORT_DOOR_RUN_H_
#define PORTICO_FUZZ_SUPPORT_DOOR_RUN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "tests/support/dos_files.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/test_machine.h"

namespace fuzz {

// The bytes of one input, taken from the front. Past the end a number is 0
// and a text is empty, so every input is a whole case.
class Input {
 public:
  Input(const uint8_t* data, size_t size)
      : data_(reinterpret_cast<const char*>(data)), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? static_cast<uint8_t>(data_[at_++]) : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  // Up to `n` bytes.
  std::string_view Take(size_t n);
  std::string_view Rest() { return Take(size_ - at_); }
  bool empty() const { return at_ >= size_; }

 private:
  const char* data_;
  size_t size_;
  size_t at_ = 0;
};

class DoorRun {
 public:
  DoorRun();
  ~DoorRun();
  DoorRun(const DoorRun&) = delete;
  DoorRun& operator=(const DoorRun&) = delete;

  platform::Machine& machine() { return test_machine_.machine(); }
  testing_support::TempDir& dir();
  testing_support::ScriptedKeyboard& keyboard() { return *keyboard_; }

  // Copies examples/<name>/ into the directory, so its DOS names (C:\PCB\...)
  // are the example's own.
  void CopyExample(const std::string& name);

  // Runs `call`; true when it returned, false when the program ended
  // (platform::ProgramEnd), the normal end of a door.
  bool Run(const std::function<void()>& call);

 private:
  testing_support::ScopedTestMachine test_machine_;
  std::unique_ptr<testing_support::ScriptedKeyboard> keyboard_;
};

}  // namespace fuzz

#endif  // PORTICO_FUZZ_SUPPORT_DOOR_RUN_H_
