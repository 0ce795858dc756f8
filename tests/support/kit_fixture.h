// An in-process door for tests of the kit and of doors built on it.
//
// KitTest gives every test a fresh machine on a virtual clock (Monday
// 2024-01-15, 12:00:00 unless the fixture is made with another time), a
// temporary directory that is the current directory and drive C, and a door
// state (the machine's, so fresh for each test) filled for a caller: remote
// (a scripted line at COM1, the port opened through ComSetBuffers and
// ComOpen, 8 data bits, no parity) or local (BaudRate 1). Keys reach the
// local keyboard at virtual times; the console is read as text and
// attributes, the caller's side as the bytes received or through a real
// terminal emulator; At() runs a test's action at a machine time while the
// program waits. A kit call that closes the
// door is run with ExpectClosed, which returns the exit code.
//
// The caller: "John Doe" on node 1, sysop "Pat Keeper", 60 minutes from
// the start time, ANSI unless asked otherwise, no BbsKind (so closing writes
// no drop file until a test names one).
#ifndef PORTICO_TESTS_SUPPORT_KIT_FIXTURE_H_
#define PORTICO_TESTS_SUPPORT_KIT_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/startup/door_state.h"
#include "platform/bios/bios.h"
#include "platform/machine.h"
#include "tests/support/dos_files.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_machine.h"

struct VTerm;

namespace testing_support {

// Microseconds of machine time.
constexpr int64_t Seconds(double seconds) {
  return static_cast<int64_t>(seconds * 1000000);
}

// Extended keys of the local keyboard: byte 0 and the scan code.
std::string ExtendedKey(uint8_t scan);
inline const std::string kF4 = ExtendedKey(62);
inline const std::string kF7 = ExtendedKey(65);
inline const std::string kF8 = ExtendedKey(66);
inline const std::string kF10 = ExtendedKey(68);
inline const std::string kAltX = ExtendedKey(45);
inline const std::string kAltN = ExtendedKey(49);

// The sysop's keyboard under the test's control: each key reaches the BIOS
// keyboard buffer at its machine time (keys keep their order), and the
// virtual clock jumps to the next key when the program idles.
class ScriptedKeyboard : public platform::Device {
 public:
  explicit ScriptedKeyboard(platform::Machine& machine);
  ~ScriptedKeyboard() override;
  ScriptedKeyboard(const ScriptedKeyboard&) = delete;
  ScriptedKeyboard& operator=(const ScriptedKeyboard&) = delete;

  // One key text (one byte, or ExtendedKey), at machine time `at` or now.
  void Press(std::string key, int64_t at = 0);
  // Every byte of `text` as a key of its own.
  void Type(std::string_view text, int64_t at = 0);
  // Keys not yet in the BIOS buffer.
  size_t Pending() const { return keys_.size(); }

  bool RunEvents(int64_t now) override;
  int64_t NextDeadline(int64_t now) const override;

 private:
  struct Timed {
    int64_t at;
    std::string key;
  };
  platform::Machine& machine_;
  std::deque<Timed> keys_;
};

// Actions of the test at machine times, run when the machine runs its
// events at or after that time (the virtual clock jumps to each): a screen
// scribbled on, a file changed, a flag set while the program waits.
class ScriptedEvents : public platform::Device {
 public:
  explicit ScriptedEvents(platform::Machine& machine);
  ~ScriptedEvents() override;
  ScriptedEvents(const ScriptedEvents&) = delete;
  ScriptedEvents& operator=(const ScriptedEvents&) = delete;

  void At(int64_t at, std::function<void()> action);

  bool RunEvents(int64_t now) override;
  int64_t NextDeadline(int64_t now) const override;

 private:
  struct Timed {
    int64_t at;
    std::function<void()> action;
  };
  platform::Machine& machine_;
  std::deque<Timed> actions_;  // in time order
};

// What the caller's terminal shows after the given bytes, read through
// libvterm (CP437 bytes above 127 come out as Latin-1 characters).
class CallerScreen {
 public:
  explicit CallerScreen(std::string_view bytes, int rows = 25, int columns = 80);
  ~CallerScreen();
  CallerScreen(const CallerScreen&) = delete;
  CallerScreen& operator=(const CallerScreen&) = delete;

  // Line 1 at the top; trailing blanks dropped.
  std::string Line(int line) const;
  // The PC colour number (0-15) a cell's text is shown in: the ANSI hue,
  // plus 8 when bold; -1 for the terminal's default colour. 1-based line
  // and column.
  int Colour(int line, int column) const;
  bool Blinking(int line, int column) const;
  int CursorLine() const;
  int CursorColumn() const;

 private:
  VTerm* vt_;
  int columns_;
};

// How the caller is connected.
struct CallerSetup {
  bool remote = true;
  int32_t baud = 2400;
  int ansi = 1;
  double minutes_allowed = 60;
};

// Resets the door state of TheMachine() and fills it for the caller (the
// caller and sysop described at the top); a remote caller gets a scripted
// line at COM1 of `machine`, opened through the driver, which is returned.
// A port the driver refuses throws std::runtime_error.
ScriptedLine* StartCaller(platform::Machine& machine, const CallerSetup& setup);

class KitTest : public ::testing::Test {
 protected:
  explicit KitTest(int hour = 12, int minute = 0, int second = 0);
  ~KitTest() override;

  // Fills the door state afresh for the caller.
  void StartCaller(const CallerSetup& setup);
  void StartRemoteCaller(int ansi = 1) { StartCaller(CallerSetup{true, 2400, ansi, 60}); }
  void StartLocalCaller(int ansi = 1) { StartCaller(CallerSetup{false, 1, ansi, 60}); }
  // The caller's time from now: LogoffMinute moved so that this many
  // minutes are left.
  void SetMinutesLeft(double minutes);

  platform::Machine& machine() { return test_machine_.machine(); }
  platform::VirtualClock& clock() { return test_machine_.clock(); }
  kit::DoorState& state() { return kit::TheDoorState(); }
  ScriptedKeyboard& keyboard() { return *keyboard_; }
  // Runs `action` at machine time `at`.
  void At(int64_t at, std::function<void()> action) { events_->At(at, std::move(action)); }
  // The caller's line; a failure for a local caller.
  ScriptedLine& line();
  TempDir& dir() { return dir_; }
  int64_t Now() { return machine().Now(); }

  const platform::Screen& screen() { return machine().bios().screen(); }
  // A console line's text, trailing blanks dropped; line 1 at the top.
  std::string ScreenLine(int line);
  // The attribute byte of a console cell.
  uint8_t Attr(int line, int column);

  // Everything the caller has received so far, and the same taken away.
  // Device events run first, so a byte the UART holds is counted.
  std::string Received();
  std::string TakeReceived();
  // Everything received so far, as the caller's terminal shows it.
  std::unique_ptr<CallerScreen> CallerView();

  // Runs a kit call that must close the door; returns the exit code, or -1
  // (and a test failure) when the call returned.
  int ExpectClosed(const std::function<void()>& call);

 private:
  ScopedTestMachine test_machine_;
  std::unique_ptr<ScriptedKeyboard> keyboard_;
  std::unique_ptr<ScriptedEvents> events_;
  ScriptedLine* line_ = nullptr;
  TempDir dir_;
  ScopedCurrentDir current_dir_;
};

}  // namespace testing_support

#endif  // PORTICO_TESTS_SUPPORT_KIT_FIXTURE_H_
