#include "kit/services/display_file.h"

#include <cstdint>
#include <optional>
#include <string>

#include "drivers/console.h"
#include "kit/services/input.h"
#include "kit/services/output.h"
#include "kit/services/string_op.h"
#include "kit/startup/door_state.h"
#include "platform/dos/file.h"
#include "platform/errors.h"
#include "platform/runtime/console_print.h"
#include "platform/runtime/text_reader.h"

namespace kit {
namespace {

// A "More" prompt comes after this many lines; a counter past it never
// pauses again, and kStop ends the display.
constexpr int kPageLines = 24;
constexpr int kNoMorePauses = 25;
constexpr int kStop = -1;

// The graphics variant of a base name: "G." appended; the dot leaves it
// without an extension, so "NoPage" names NOPAGEG.
std::string GraphicsVariant(const std::string& base_name) {
  return base_name + "G.";
}

// The file to show, or none when the existence test finds neither.
std::optional<std::string> ChooseFile(const std::string& base_name, bool graphics) {
  if (graphics && TheDoorState().AnsiMode == 1) {
    const std::string variant = GraphicsVariant(base_name);
    if (NameExists(variant)) return variant;
  }
  if (!NameExists(base_name)) return std::nullopt;
  return base_name;
}

// A file the existence test accepted may still refuse to be read: a
// directory, a file without read permission. Such a file counts as missing.
std::optional<platform::DosFile> OpenForReading(const std::string& name) {
  try {
    return platform::DosFile(name, platform::OpenMode::kInput);
  } catch (const platform::DosError&) {
    return std::nullopt;
  }
}

// Each character goes through the console writer, which renders ANSI as the
// DOS driver did; the caller gets the line as the writer left its bytes, in
// one write with its line end.
void ShowLine(const std::string& line) {
  const DoorState& s = TheDoorState();
  std::string remote;
  remote.reserve(line.size() + 2);
  // The writer changes the one character in place.
  std::string character(1, '\0');
  for (const char c : line) {
    character[0] = c;
    int16_t row = 0;
    int16_t column = 0;
    drivers::ConsolePutChar(character, s.AllBytes, row, column);
    platform::ConsoleLocate(row, column);
    remote.push_back(character[0]);
  }
  platform::ConsoleNewLine();
  if (!LocalMode()) SendRemote(remote + "\r\n");
}

// A space from either side stops the display; any other key is dropped.
// The caller is asked first.
bool StopAsked() {
  int count = 0;
  RemoteKeyCount(count);
  if (count != 0) {
    std::string key;
    ReadRemoteKey(key);
    if (key == " ") return true;
  }
  int got_key = 0;
  std::string key;
  ReadLocalKey(got_key, key);
  return key == " ";
}

// The line counter after one more line: the "More" prompt at the end of a
// page answers N (stop), C (no more pauses) or Y (another page).
int CountLine(int counter, bool pause) {
  if (counter >= kNoMorePauses) return counter;
  ++counter;
  if (counter != kPageLines) return counter;
  if (!pause) return kNoMorePauses;
  const std::string answer = MorePrompt();
  if (answer == "N") return kStop;
  if (answer == "C") return kNoMorePauses;
  return 0;
}

void ShowFile(platform::DosFile& file, bool pause) {
  platform::TextReader reader(file);
  platform::ConsoleLocate(platform::ConsoleRow(), 1);
  int counter = 0;
  while (!reader.AtEnd()) {
    ShowLine(reader.ReadLine());
    if (StopAsked()) return;
    counter = CountLine(counter, pause);
    if (counter == kStop) return;
  }
}

}  // namespace

void DisplayFile(const std::string& base_name, DisplayOptions options) {
  std::optional<platform::DosFile> file;
  if (const std::optional<std::string> name = ChooseFile(base_name, options.graphics))
    file = OpenForReading(*name);
  if (file) {
    ShowFile(*file, options.pause);
    file.reset();
    // The file's own sequences leave the caller's terminal in colours of
    // their choosing.
    ForgetCallerColour();
  } else {
    Print(TheDoorState().FileNotFoundText, Bell::kRing, LineEnd::kNewLine, LightRed);
  }
  if (options.press_key) PressKeyPrompt();
}

void DisplayFile(const std::string& base_name, int graphics, int pause, int press_key) {
  DisplayFile(base_name,
              {.graphics = graphics != 0, .pause = pause != 0, .press_key = press_key == 1});
}

}  // namespace kit
