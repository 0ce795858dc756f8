// Small utilities of the kit for door authors: sorting texts by value,
// random numbers, time credit, a 12-hour clock text, reversing a text, the
// day of the week and the program's exit code.
#ifndef PORTICO_KIT_EXTRAS_UTILITY_H_
#define PORTICO_KIT_EXTRAS_UTILITY_H_

#include <string>
#include <vector>

namespace kit {

// Sorts elements 0 to n + 1 of the list (n + 2 of them) by the numeric
// value of their texts, largest first; equal values keep their order. A
// list shorter than that is sorted as far as it reaches; n below 1 sorts
// nothing.
void SortByValue(std::vector<std::string>& list, int n);

// Seeds the generator from the clock (seconds since midnight, in timer
// ticks) and returns the integer part of r x high - low, plus low, for one
// draw 0 <= r < 1. For whole numbers that is 0 to high - 1, whatever low
// is. Two calls within one timer tick draw the same number.
double RandomNumber(double low, double high);

// Credits minutes to the caller (fewer when negative): CreditMinutes grows
// by them and the log-off moment moves by them (CreditTime, door_state.h).
void AddMinutes(double minutes);

// The hour on a 12-hour clock (an hour above 12 loses 12, in the caller's
// variable) and "hour:minute" in decimal without blanks or leading zeros:
// 14 and 5 give 2 and "2:5"; 0 stays 0.
void ClockText(int& hour, int minute, std::string& text);

// Reverses the bytes of the text.
void ReverseText(std::string& text);

// Today: 1 for Sunday to 7 for Saturday.
int TodayDayOfWeek();

// Makes code the program's exit code when 0 <= code <= 255; other values
// change nothing.
void SetErrorLevel(int code);

}  // namespace kit

#endif  // PORTICO_KIT_EXTRAS_UTILITY_H_
