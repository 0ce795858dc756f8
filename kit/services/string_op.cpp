#include "kit/services/string_op.h"

#include <cstdint>
#include <string_view>

#include "drivers/console.h"
#include "drivers/dos_helpers.h"
#include "kit/services/input.h"
#include "kit/services/output.h"
#include "kit/startup/door_state.h"

namespace kit {
namespace {

bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}

bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (IsUpper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string LeftTrimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// The name form: a capital at the start and after a full stop, an
// apostrophe or a blank, every other letter small. The letter after a mark
// is only ever raised, and the walk goes on past it, so the second of two
// blanks leaves its letter as it was.
std::string NameForm(const std::string& text) {
  std::string name = text;
  TrimBoth(name);
  if (name.empty()) return name;
  if (IsLower(name[0])) name[0] = static_cast<char>(name[0] - 'a' + 'A');
  size_t i = 1;
  while (i < name.size()) {
    const char c = name[i];
    if (c == '.' || c == '\'' || c == ' ') {
      if (i + 1 == name.size()) break;
      if (IsLower(name[i + 1])) name[i + 1] = static_cast<char>(name[i + 1] - 'a' + 'A');
      i += 2;
      continue;
    }
    if (IsUpper(c)) name[i] = static_cast<char>(c - 'A' + 'a');
    ++i;
  }
  return name;
}

// DOS find-first results that mean nothing is there: file not found, path
// not found, no more files. A missing directory is as absent as a file.
bool FindFirstFound(int16_t result) {
  return result != 2 && result != 3 && result != 18;
}

// The scramblings with the door's own key, CoderKey.
void Coder(bool high_bit) {
  DoorState& s = TheDoorState();
  std::string text = s.OpText;
  if (high_bit) {
    drivers::StrXorKeyHigh(text, s.CoderKey);
  } else {
    drivers::StrXorKey(text, s.CoderKey);
  }
  s.OpResult = text;
}

struct Keyword {
  std::string_view letters;  // compared over their own length
  void (*run)();
};

// In the order they are tried; the first whose letters begin the keyword
// runs.
constexpr Keyword kKeywords[] = {
    {"LTRI", [] { TheDoorState().OpResult = LeftTrimmed(TheDoorState().OpText); }},
    {"RTRI", [] { TheDoorState().OpResult = WithoutTrailingBlanks(TheDoorState().OpText); }},
    {"UPPE", [] { TheDoorState().OpResult = UpperCase(TheDoorState().OpText); }},
    {"LOWE", [] { TheDoorState().OpResult = Lower(TheDoorState().OpText); }},
    {"MORE", [] { TheDoorState().OpResult = MorePrompt(); }},
    {"PRES", PressKeyPrompt},
    {"EXIS", [] { TheDoorState().OpResult = NameExists(TheDoorState().OpText) ? "Y" : "N"; }},
    {"NAME", [] { TheDoorState().OpResult = NameForm(TheDoorState().OpText); }},
    {"CODER1", [] { Coder(true); }},
    {"CODER2", [] { Coder(false); }},
    {"REVERSECHAR",
     [] {
       std::string text = TheDoorState().OpText;
       drivers::StrReverse(text);
       TheDoorState().OpResult = text;
     }},
    {"REVERSEBIT",
     [] {
       std::string text = TheDoorState().OpText;
       const int16_t all_bits = 255;
       drivers::StrXorByte(text, all_bits);
       TheDoorState().OpResult = text;
     }},
};

}  // namespace

void StringOp() {
  DoorState& s = TheDoorState();
  s.OpKeyword = UpperCase(s.OpKeyword);
  const std::string_view keyword = s.OpKeyword;
  for (const Keyword& k : kKeywords) {
    if (keyword.substr(0, k.letters.size()) == k.letters) {
      k.run();
      return;
    }
  }
}

void TrimBoth(std::string& text) {
  text = LeftTrimmed(WithoutTrailingBlanks(text));
}

std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (IsLower(c)) c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string WithoutTrailingBlanks(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

bool NameExists(const std::string& dos_name) {
  std::string pattern = dos_name + '\0';
  // Read-only, hidden, system, volume label, directory and archive entries.
  int16_t attributes = 63;
  std::string record(45, ' ');
  int16_t result = 0;
  drivers::DosFindFirst(pattern, attributes, record, result);
  return FindFirstFound(result);
}

std::string MorePrompt() {
  DoorState& s = TheDoorState();
  s.NoNewlineOnce = 1;
  Print("More [", Bell::kNone, LineEnd::kNone, Yellow);
  Print("Y", Bell::kNone, LineEnd::kNone, LightRed);
  Print("]es, [", Bell::kNone, LineEnd::kNone, Yellow);
  Print("N", Bell::kNone, LineEnd::kNone, LightRed);
  Print("]o, [", Bell::kNone, LineEnd::kNone, Yellow);
  Print("C", Bell::kNone, LineEnd::kNone, LightRed);
  InputLine("]ontinous? ", InputMode::kOnPromptLine, s.SingleKey, Yellow);
  s.InputText = UpperCase(s.InputText);
  if (s.InputText != "Y" && s.InputText != "N" && s.InputText != "C") s.InputText = "Y";
  EraseLine();
  return s.InputText;
}

void PressKeyPrompt() {
  DoorState& s = TheDoorState();
  s.NoNewlineOnce = 1;
  Print("                         Press [", Bell::kNone, LineEnd::kNone, Yellow);
  Print("ANY KEY", Bell::kNone, LineEnd::kNone, LightRed);
  InputLine("] to continue:", InputMode::kOnPromptLine, s.SingleKey, Yellow);
  EraseLine();
}

}  // namespace kit
