#include "fuzz/support/door_run.h"

#include <stdlib.h>

#include <filesystem>

#include "kit/startup/kit_startup.h"
#include "platform/errors.h"

namespace fuzz {

namespace fs = std::filesystem;

std::string_view Input::Take(size_t n) {
  const size_t count = n < size_ - at_ ? n : size_ - at_;
  const std::string_view taken(data_ + at_, count);
  at_ += count;
  return taken;
}

testing_support::TempDir& DoorRun::dir() {
  static testing_support::TempDir dir;
  // Relative DOS names are the host's current directory: the door's files
  // stay in the temporary one.
  static const testing_support::ScopedCurrentDir current(dir.path());
  return dir;
}

DoorRun::DoorRun()
    : keyboard_(std::make_unique<testing_support::ScriptedKeyboard>(test_machine_.machine())) {
  for (const fs::directory_entry& entry : fs::directory_iterator(dir().path()))
    fs::remove_all(entry.path());
  testing_support::MapDrive('C', dir().path());
  // No line variable of the fuzzer's own environment becomes a port.
  setenv("PORTICO_COM1", "none", 1);
  setenv("PORTICO_COM2", "none", 1);
}

DoorRun::~DoorRun() {
  // While the machine the file is open on is still there.
  kit::CloseConfigFile();
}

void DoorRun::CopyExample(const std::string& name) {
  fs::copy(fs::path(PORTICO_EXAMPLES) / name, dir().path(), fs::copy_options::recursive);
}

bool DoorRun::Run(const std::function<void()>& call) {
  try {
    call();
    return true;
  } catch (const platform::ProgramEnd&) {
    return false;
  }
}

}  // namespace fuzz
