// KITDEMO: a small door built on the Portico kit, to show door authors the
// kit's extras at work. It starts like any door (the configuration file
// named on the command line, the drop file it names), refuses a second
// node while it runs, greets the caller in a framed box, and offers a menu:
// a number to guess, whose score goes into SCORES.DAT and is listed with
// everyone else's; the time on a 12-hour clock; a tune in ANSI music; and
// the way out, with errorlevel 1 when the caller scored, 0 otherwise.
#include <string>
#include <vector>

#include "kit/extras/extras.h"
#include "kit/services/closing.h"
#include "kit/services/input.h"
#include "kit/services/output.h"
#include "kit/services/string_op.h"
#include "kit/startup/door_state.h"
#include "kit/startup/kit_startup.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/host/host.h"
#include "platform/machine.h"
#include "platform/runtime/numeric_value.h"

namespace {

using namespace kit;

constexpr char kScoreFile[] = "SCORES.DAT";
constexpr char kBusyFile[] = "KITDEMO.BSY";
constexpr int kTries = 7;

constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

enum Choice { kGuess = 1, kTime = 2, kTune = 3, kLeave = 4 };

// The kit's press-a-key prompt.
void PressAKey() {
  DoorState& s = TheDoorState();
  s.OpKeyword = "PRESS";
  StringOp();
}

void Greet() {
  const DoorState& s = TheDoorState();
  ClearScreen();
  // Line 0 stands for the box's top edge; the text starts with line 1.
  const std::vector<std::string> lines = {
      "", "", "   Welcome to the kit demo,", "   " + s.CallerFirstName + "!", "",
  };
  int frame_background = Blue;
  int text_background = Blue;
  DrawBox(2, 20, 9, 60, Yellow, frame_background, BrightWhite, text_background, 1, 0, lines);
  NewLines(1);
}

int Menu() {
  std::vector<std::string> items = {"1  Guess a number", "2  What time is it?", "3  Play a tune",
                                    "4  Leave"};
  std::string prompt = "Press 1-4, or move with + and - and press Enter";
  int choice = 0;
  PrintHighlighted("Your choice [1-4]:", 0, Yes);
  ChooseFromMenu(items, No, LightCyan, 4, prompt, Yellow, choice);
  return choice;
}

// One game: seven tries at a number from 1 to 100. A hit scores 10 for
// every try left over, and the hall of fame follows.
bool Guess() {
  DoorState& s = TheDoorState();
  const int number = static_cast<int>(RandomNumber(0, 100)) + 1;
  PrintHighlighted("I think of a number from 1 to 100. You have 7 tries!", 0, Yes);
  for (int tries = 1; tries <= kTries; ++tries) {
    InputLine("Your guess? ", 0, 3, Yellow);
    const int guess = static_cast<int>(platform::NumericValue(s.InputText));
    if (guess == number) {
      const int score = (kTries + 1 - tries) * 10;
      PrintColour(
          "Right, in " + std::to_string(tries) + "! You score " + std::to_string(score) + ".", No,
          Yes, LightGreen);
      NewLines(1);
      PrintColour("Hall of fame", No, Yes, BrightWhite);
      RecordScore(score, kScoreFile);
      return true;
    }
    PrintColour(guess < number ? "Higher!" : "Lower!", No, Yes, LightRed);
  }
  PrintColour("It was " + std::to_string(number) + ".", No, Yes, LightMagenta);
  return false;
}

void TellTheTime() {
  const platform::WallTime now = platform::TheMachine().Wall();
  const int64_t minutes = now.micros_since_midnight / (60 * platform::kMicrosPerSecond);
  int hour = static_cast<int>(minutes / 60);
  const int minute = static_cast<int>(minutes % 60);
  const char* half = hour < 12 ? " am" : " pm";
  std::string clock;
  ClockText(hour, minute, clock);
  PrintHighlighted(
      "The kit's clock says " + clock + half + " (" + kDayNames[TodayDayOfWeek() - 1] + ").", 0,
      Yes);
}

void PlayATune() {
  PrintHighlighted("A tune in ANSI music (the console plays along when the page bell is on).", 0,
                   Yes);
  SendAnsiMusic("MFT160O3L8CEGCEG>C4", Yes);
}

void RunKitDemo(const std::string& command_line) {
  KitStartup(command_line);
  CloseConfigFile();
  DoorState& s = TheDoorState();
  // The BBS may give the name in capitals: the kit writes it as a name.
  s.OpKeyword = "NAME";
  s.OpText = s.CallerName;
  StringOp();
  s.CallerName = s.OpResult;
  s.CallerFirstName = FirstName(s.CallerName);
  s.DoorName = "KitDemo";
  s.DoorVersion = "1.0";
  s.ClosingSequenceOff = 1;
  s.BusyFileName = kBusyFile;
  try {
    MarkDoorBusy();
    bool scored = false;
    for (;;) {
      Greet();
      const int choice = Menu();
      if (choice == kLeave) break;
      ClearScreen();
      if (choice == kGuess) scored = Guess() || scored;
      if (choice == kTime) TellTheTime();
      if (choice == kTune) PlayATune();
      NewLines(1);
      PressAKey();
    }
    SetErrorLevel(scored ? 1 : 0);
    NewLines(1);
    PrintColour("Thanks for trying the kit, " + s.CallerFirstName + "!", No, Yes, LightGreen);
  } catch (const platform::DosError& error) {
    // The door's error trap: tell both sides and close.
    PrintColour("Sorry, the door met error " + std::to_string(error.number) + ".", Yes, Yes,
                LightRed);
  }
  CloseDoor();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command_line = platform::CommandLine(argc, argv);
  return platform::RunOnHost([&] { RunKitDemo(command_line); });
}
