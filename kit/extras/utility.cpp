#include "kit/extras/utility.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "drivers/console.h"
#include "drivers/dos_helpers.h"
#include "kit/startup/door_state.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/runtime/numeric_value.h"

namespace kit {
namespace {

// The runtime's generator: a 24-bit linear congruence.
constexpr uint32_t kRandomMultiplier = 0xFD43FD;
constexpr uint32_t kRandomIncrement = 0xC39EC3;
constexpr uint32_t kRandomMask = 0xFFFFFF;
constexpr double kRandomRange = 16777216.0;  // 2^24

// The 24-bit state a seed gives: its bits folded together, so every tick
// of the clock starts the generator somewhere else.
uint32_t StateFromSeed(double seed) {
  const auto bits = std::bit_cast<uint64_t>(seed);
  return static_cast<uint32_t>((bits ^ (bits >> 24) ^ (bits >> 48)) & kRandomMask);
}

double Draw(uint32_t& state) {
  state = (state * kRandomMultiplier + kRandomIncrement) & kRandomMask;
  return state / kRandomRange;
}

}  // namespace

void SortByValue(std::vector<std::string>& list, int n) {
  if (n < 1 || list.size() < 2) return;
  // Elements 0 .. n + 1 take part, as far as the list reaches.
  const size_t last = std::min(static_cast<size_t>(n) + 1, list.size() - 1);
  for (size_t pass = 0; pass < last; ++pass) {
    for (size_t j = 0; j < last; ++j) {
      if (platform::NumericValue(list[j]) < platform::NumericValue(list[j + 1])) {
        std::swap(list[j], list[j + 1]);
      }
    }
  }
}

double RandomNumber(double low, double high) {
  uint32_t state = StateFromSeed(platform::SecondsSinceMidnight(platform::TheMachine().Wall()));
  const double r = Draw(state);
  return std::floor(r * high - low) + low;
}

void AddMinutes(double minutes) {
  CreditTime(minutes);
}

void ClockText(int& hour, int minute, std::string& text) {
  if (hour > 12) hour -= 12;
  text = std::to_string(hour) + ":" + std::to_string(minute);
}

void ReverseText(std::string& text) {
  drivers::StrReverse(text);
}

int TodayDayOfWeek() {
  int16_t day = 0;
  drivers::DosDayOfWeek(day);
  return day;
}

void SetErrorLevel(int code) {
  if (code < 0 || code > 255) return;
  int16_t exit_code = static_cast<int16_t>(code);
  drivers::SetExitCode(exit_code);
}

}  // namespace kit
