#include "tests/support/kit_fixture.h"

#include <vterm.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "drivers/serial.h"
#include "platform/errors.h"
#include "tests/support/screen_text.h"

namespace testing_support {
namespace {

constexpr int kPort = 1;

}  // namespace

std::string ExtendedKey(uint8_t scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}

ScriptedKeyboard::ScriptedKeyboard(platform::Machine& machine) : machine_(machine) {
  machine_.AddDevice(this);
}

ScriptedKeyboard::~ScriptedKeyboard() {
  machine_.RemoveDevice(this);
}

void ScriptedKeyboard::Press(std::string key, int64_t at) {
  // Keys arrive in order: one given after a later one waits for it.
  if (!keys_.empty()) at = std::max(at, keys_.back().at);
  keys_.push_back(Timed{at, std::move(key)});
}

void ScriptedKeyboard::Type(std::string_view text, int64_t at) {
  for (const char c : text)
    Press(std::string(1, c), at);
}

bool ScriptedKeyboard::RunEvents(int64_t now) {
  bool pressed = false;
  while (!keys_.empty() && keys_.front().at <= now) {
    machine_.bios().keyboard().Push(std::move(keys_.front().key));
    keys_.pop_front();
    pressed = true;
  }
  return pressed;
}

int64_t ScriptedKeyboard::NextDeadline(int64_t now) const {
  for (const Timed& key : keys_) {
    if (key.at > now) return key.at;
  }
  return platform::kNever;
}

ScriptedEvents::ScriptedEvents(platform::Machine& machine) : machine_(machine) {
  machine_.AddDevice(this);
}

ScriptedEvents::~ScriptedEvents() {
  machine_.RemoveDevice(this);
}

void ScriptedEvents::At(int64_t at, std::function<void()> action) {
  auto later = std::upper_bound(actions_.begin(), actions_.end(), at,
                                [](int64_t t, const Timed& timed) { return t < timed.at; });
  actions_.insert(later, Timed{at, std::move(action)});
}

bool ScriptedEvents::RunEvents(int64_t now) {
  bool ran = false;
  while (!actions_.empty() && actions_.front().at <= now) {
    const std::function<void()> action = std::move(actions_.front().action);
    actions_.pop_front();
    action();
    ran = true;
  }
  return ran;
}

int64_t ScriptedEvents::NextDeadline(int64_t now) const {
  for (const Timed& timed : actions_) {
    if (timed.at > now) return timed.at;
  }
  return platform::kNever;
}

CallerScreen::CallerScreen(std::string_view bytes, int rows, int columns)
    : vt_(vterm_new(rows, columns)), columns_(columns) {
  vterm_set_utf8(vt_, 0);
  VTermScreen* screen = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

CallerScreen::~CallerScreen() {
  vterm_free(vt_);
}

std::string CallerScreen::Line(int line) const {
  VTermScreen* screen = vterm_obtain_screen(vt_);
  std::string text;
  for (int column = 0; column < columns_; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{line - 1, column}, &cell);
    const uint32_t ch = cell.chars[0];
    text.push_back(ch == 0 ? ' ' : static_cast<char>(ch <= 0xFF ? ch : '?'));
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

int CallerScreen::Colour(int line, int column) const {
  // ANSI numbers red 1 and blue 4; the PC numbers blue 1 and red 4.
  static constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  VTermScreenCell cell{};
  vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{line - 1, column - 1}, &cell);
  if (!VTERM_COLOR_IS_INDEXED(&cell.fg)) return -1;
  return kPcOfAnsi[cell.fg.indexed.idx & 7] + (cell.attrs.bold ? 8 : 0);
}

bool CallerScreen::Blinking(int line, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{line - 1, column - 1}, &cell);
  return cell.attrs.blink != 0;
}

int CallerScreen::CursorLine() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int CallerScreen::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

KitTest::KitTest(int hour, int minute, int second)
    : test_machine_(2024, 1, 15, hour, minute, second),
      keyboard_(std::make_unique<ScriptedKeyboard>(test_machine_.machine())),
      events_(std::make_unique<ScriptedEvents>(test_machine_.machine())),
      current_dir_(dir_.path()) {
  MapDrive('C', dir_.path());
}

KitTest::~KitTest() = default;

ScriptedLine* StartCaller(platform::Machine& machine, const CallerSetup& setup) {
  // A caller started again on the same machine starts from a fresh state.
  kit::TheDoorState() = kit::DoorState{};
  kit::DoorState& s = kit::TheDoorState();
  kit::SetPresentationConstants();
  s.SysopFirstName = "Pat";
  s.SysopLastName = "Keeper";
  s.SysopName = "Pat Keeper";
  s.DoorName = "Testdoor";
  s.DoorVersion = "1.0";
  s.CallerName = "John Doe";
  s.CallerFirstName = "John";
  s.UserRecord = 1;
  s.NodeNumber = 1;
  s.DataBits = 8;
  s.AnsiMode = setup.ansi;
  s.LocalPrintOff = 0;
  s.LastColour = 7;
  s.MinutesAllowed = setup.minutes_allowed;
  kit::ComputeLogoffMinute();

  if (!setup.remote) {
    s.BaudRate = 1;
    s.ComPort = 0;
    s.PortName = "COM0:";
    return nullptr;
  }
  s.BaudRate = setup.baud;
  s.ComPort = kPort;
  s.PortName = "COM1:";
  int16_t port = kPort;
  int16_t status = 0;
  // A caller started again on the same machine finds the port as the last
  // door left it.
  drivers::ComClose(port, status);
  ScriptedLine* line = &AttachScriptedLine(machine, kPort - 1);
  drivers::ComSetBuffers(port, status);
  if (status != 0) throw std::runtime_error("ComSetBuffers failed: " + std::to_string(status));
  int16_t baud = static_cast<int16_t>(setup.baud);
  int16_t parity = 0;
  int16_t stop_bits = 1;
  int16_t data_bits = 8;
  drivers::ComOpen(port, baud, parity, stop_bits, data_bits, status);
  if (status != 0) throw std::runtime_error("ComOpen failed: " + std::to_string(status));
  return line;
}

void KitTest::StartCaller(const CallerSetup& setup) {
  line_ = testing_support::StartCaller(machine(), setup);
}

void KitTest::SetMinutesLeft(double minutes) {
  state().MinutesAllowed = minutes;
  kit::ComputeLogoffMinute();
}

ScriptedLine& KitTest::line() {
  EXPECT_NE(line_, nullptr) << "a local caller has no line";
  return *line_;
}

std::string KitTest::ScreenLine(int line) {
  return Line(screen(), line);
}

uint8_t KitTest::Attr(int line, int column) {
  return AttrAt(screen(), line, column);
}

std::string KitTest::Received() {
  if (!line_) return {};
  // What the UART has not yet handed over is not received yet.
  machine().RunEvents();
  return line_->sent();
}

std::string KitTest::TakeReceived() {
  if (!line_) return {};
  machine().RunEvents();
  return line_->TakeSent();
}

std::unique_ptr<CallerScreen> KitTest::CallerView() {
  return std::make_unique<CallerScreen>(Received());
}

int KitTest::ExpectClosed(const std::function<void()>& call) {
  try {
    call();
  } catch (const platform::ProgramEnd& end) {
    return end.code;
  }
  ADD_FAILURE() << "the door did not close";
  return -1;
}

}  // namespace testing_support
