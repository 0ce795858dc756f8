#include "kit/extras/menu.h"

#include <algorithm>

#include "kit/extras/screen_extras.h"
#include "kit/services/input.h"
#include "kit/services/output.h"
#include "kit/startup/door_state.h"
#include "platform/machine.h"
#include "platform/runtime/console_print.h"
#include "platform/runtime/numeric_value.h"

namespace kit {
namespace {

constexpr char kEnter = '\r';

// The bar: reverse video on, the item, attributes off.
constexpr const char* kReverseOn = "\x1b[7m";
constexpr const char* kAttributesOff = "\x1b[0m";

// Where an item's text starts on the screen.
struct Place {
  int row;
  int column;
};

class Menu {
 public:
  Menu(std::vector<std::string>& items, int item_colour, int count)
      : items_(items), item_colour_(item_colour), count_(count) {}

  void PrintItems(int centre);
  int Choose();

 private:
  void Highlight();
  void MoveBy(int step);
  std::string NextKey();

  std::vector<std::string>& items_;
  const int item_colour_;
  const int count_;
  std::vector<Place> places_;
  int selection_ = 1;
};

void Menu::PrintItems(int centre) {
  DoorState& s = TheDoorState();
  for (int i = 0; i < count_; ++i) {
    std::string& item = items_[i];
    if (centre == 1) CentreNext(item);
    // The print starts the text at the pending column, or where the cursor
    // already is when that lies further right.
    const int column = std::max(s.PendingColumn, platform::ConsoleColumn());
    places_.push_back(Place{platform::ConsoleRow(), column});
    Print(item, Bell::kNone, LineEnd::kNewLine, item_colour_);
  }
}

int Menu::Choose() {
  selection_ = 1;
  Highlight();
  for (;;) {
    const std::string key = NextKey();
    const double value = platform::NumericValue(key);
    if (value >= 1 && value <= count_) return static_cast<int>(value);
    if (key.size() == 1 && key[0] == kEnter) return selection_;
    if (key == "+") MoveBy(1);
    if (key == "-") MoveBy(-1);
  }
}

// The local keyboard first, then a byte from the caller.
std::string Menu::NextKey() {
  for (;;) {
    int got_key = 0;
    std::string key;
    ReadLocalKey(got_key, key);
    if (got_key == 1) return key;
    int waiting = 0;
    RemoteKeyCount(waiting);
    if (waiting > 0) {
      ReadRemoteKey(key);
      if (!key.empty()) return key;
    }
    platform::Idle();
  }
}

void Menu::MoveBy(int step) {
  if (TheDoorState().AnsiMode != 0) {
    Place place = places_[selection_ - 1];
    GotoRowCol(place.row, place.column);
    Print(items_[selection_ - 1], Bell::kNone, LineEnd::kNone, item_colour_);
  }
  selection_ += step;
  Highlight();
}

void Menu::Highlight() {
  // The selection always names an item, whether or not the caller sees the
  // bar: past either end it comes round to the other.
  if (selection_ < 1) selection_ = count_;
  if (selection_ > count_) selection_ = 1;
  const DoorState& s = TheDoorState();
  if (s.AnsiMode == 0) return;
  const std::string& item = items_[selection_ - 1];
  Place place = places_[selection_ - 1];
  GotoRowCol(place.row, place.column);
  if (!LocalMode()) SendRemote(kReverseOn + item + kAttributesOff + "\r\n");
  platform::ConsoleColour(Black, White);
  platform::ConsolePrint(item, true);
  platform::ConsoleColour(White, Black);
}

}  // namespace

void ChooseFromMenu(std::vector<std::string>& items, int centre, int item_colour, int count,
                    std::string& prompt, int prompt_colour, int& choice) {
  count = std::clamp(count, 0, static_cast<int>(items.size()));
  Menu menu(items, item_colour, count);
  menu.PrintItems(centre);
  if (centre == 1) CentreNext(prompt);
  Print(prompt, Bell::kNone, LineEnd::kNewLine, prompt_colour);
  choice = count == 0 ? 0 : menu.Choose();
  platform::ConsoleLocate(platform::ConsoleRow(), 1);
}

}  // namespace kit
