// A test machine with a temporary directory for drop files, a fresh door
// state, and helpers to run a start-up step that may end the program.
#ifndef PORTICO_TESTS_KIT_STARTUP_DROP_FILE_FIXTURE_H_
#define PORTICO_TESTS_KIT_STARTUP_DROP_FILE_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/startup/door_state.h"
#include "platform/dos/file_replacement.h"
#include "platform/errors.h"
#include "tests/support/files.h"
#include "tests/support/screen_text.h"
#include "tests/support/test_machine.h"

namespace testing_support {

namespace fs = std::filesystem;

inline std::string Fixture(const std::string& relative) {
  return ReadFile(fs::path(PORTICO_FIXTURES) / "drop_files" / relative);
}

inline std::string PadTo(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// Lines joined with CR LF, each ended.
inline std::string DosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\r\n";
  return text;
}

// A PCBOARD.SYS record put together field by field over a filler byte, so
// that a test sees which bytes a reader takes and a writer keeps.
class RecordBytes {
 public:
  explicit RecordBytes(size_t length = 128, char filler = '\xA5') : bytes_(length, filler) {}
  RecordBytes& Text(size_t offset, std::string_view text) {
    bytes_.replace(offset, text.size(), text);
    return *this;
  }
  RecordBytes& Int16(size_t offset, int value) {
    bytes_[offset] = static_cast<char>(value & 0xFF);
    bytes_[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
    return *this;
  }
  RecordBytes& Int32(size_t offset, int64_t value) {
    for (int i = 0; i < 4; ++i)
      bytes_[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return *this;
  }
  RecordBytes& Byte(size_t offset, int value) {
    bytes_[offset] = static_cast<char>(value);
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// How a step that may end the program went.
struct Ending {
  std::optional<int> exit_code;  // set when it ended the program
  std::string stderr_text;
};

class DropFileTest : public MachineTest {
 protected:
  void SetUp() override {
    kit::TheDoorState() = kit::DoorState{};
    platform::SetReplacementFault({});
    char pattern[] = "/tmp/portico-drop-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    platform::SetReplacementFault({});
    kit::TheDoorState() = kit::DoorState{};
    fs::remove_all(dir_);
  }

  kit::DoorState& s() { return kit::TheDoorState(); }
  const fs::path& dir() const { return dir_; }
  fs::path Put(const std::string& name, const std::string& bytes) {
    WriteFile(dir_ / name, bytes);
    return dir_ / name;
  }
  fs::path PutFixture(const std::string& relative, const std::string& name) {
    return Put(name, Fixture(relative));
  }
  std::string Get(const std::string& name) const { return ReadFile(dir_ / name); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs `step`, catching the end of the program and what went to stderr.
  Ending Run(const std::function<void()>& step) {
    Ending ending;
    ::testing::internal::CaptureStderr();
    try {
      step();
    } catch (const platform::ProgramEnd& end) {
      ending.exit_code = end.code;
    } catch (...) {
      ending.stderr_text = ::testing::internal::GetCapturedStderr();
      throw;
    }
    ending.stderr_text = ::testing::internal::GetCapturedStderr();
    return ending;
  }

  std::string ScreenText() { return Text(machine().bios().screen()); }

 private:
  fs::path dir_;
};

}  // namespace testing_support

#endif  // PORTICO_TESTS_KIT_STARTUP_DROP_FILE_FIXTURE_H_
