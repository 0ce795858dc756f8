// Screens as tests read them: lines of text plus the attributes that matter.
//
// Lines and columns are 1-based, as the sysop counts them (line 25 is the
// bottom one). Texts are the cells' CP437 bytes with trailing blanks dropped;
// attributes are written as runs of two hex digits and a count ("07x10
// 1Fx70"), so a failure shows where a colour starts and stops.
#ifndef PORTICO_TESTS_SUPPORT_SCREEN_TEXT_H_
#define PORTICO_TESTS_SUPPORT_SCREEN_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios/bios.h"

namespace testing_support {

// The text of one line, trailing blanks dropped.
std::string Line(const platform::Screen& screen, int line);
// All 25 lines.
std::vector<std::string> Lines(const platform::Screen& screen);
// Lines first to last, each followed by '\n'.
std::string Text(const platform::Screen& screen, int first = 1, int last = 25);

// The attributes of a line as runs: "07x80" for a plain line.
std::string AttrRuns(const platform::Screen& screen, int line);
uint8_t AttrAt(const platform::Screen& screen, int line, int column);
uint8_t CharAt(const platform::Screen& screen, int line, int column);

// Writes text into a line from a column on, for setting a screen up; the
// cursor does not move.
void PutText(platform::Screen& screen, int line, int column, std::string_view text,
             uint8_t attr = 0x07);
// Marks every line with its number ("line 1" .. "line 25"), so a test sees
// which lines moved.
void MarkLines(platform::Screen& screen, uint8_t attr = 0x07);

}  // namespace testing_support

#endif  // PORTICO_TESTS_SUPPORT_SCREEN_TEXT_H_
