// Screen extras of the kit for door authors: cursor positioning, a combined
// colour pair, rubbing out back to a column, text coloured by character
// class, and the two notices of routines still to come.
//
// They work on TheDoorState() and the output operations of
// kit/services/output.h: the console always, the caller through SendRemote
// (nothing in local mode, BaudRate 1). Rows and columns are 1-based. Numbers
// passed by reference may come back changed, as each routine says.
// PrintHighlighted keeps its bracket state and colour from one call to the
// next for the life of the machine (the program's run).
#ifndef PORTICO_KIT_EXTRAS_SCREEN_EXTRAS_H_
#define PORTICO_KIT_EXTRAS_SCREEN_EXTRAS_H_

#include <string>

namespace kit {

// With ANSI (AnsiMode not 0): sends ESC "[row;columnf" as given, limits row
// to 23 and column to 80 in the caller's variables and moves the console
// cursor there. Without ANSI nothing happens.
void GotoRowCol(int& row, int& column);

// The ANSI sequence for a foreground (0-15) on a background: the
// ColourTable entry without its "m", ";", the background's ANSI code, "m".
// A background 0-7 is replaced by its ANSI code (40-47) in the caller's
// variable; other values are used as they are. A foreground outside 0-15
// gives the background part alone.
void ColourPairSequence(int foreground, int& background, std::string& sequence);

// Rubs out characters left of the console cursor, one at a time on both
// sides, until the cursor is in `column` (never past column 1).
void EraseBackTo(int column);

// Prints text with each character class in its colour: brackets 15 (and
// what they enclose 13), the signs : ! $ * & + = 14, capitals 11, small
// letters 10, digits 12; the avoid colour swaps 11 for 14, 10 for 13 and 12
// for 9. Blanks and other characters keep the colour before them. Every
// character reaches an ANSI caller with its colour sequence. A newline flag
// of 1 ends the line.
void PrintHighlighted(const std::string& text, int avoid_colour, int newline);

// The notices of routines that later kit versions will offer; the argument
// is not read.
void FutureFeature(const std::string& ignored = {});
void FutureFeatures(const std::string& ignored = {});

}  // namespace kit

#endif  // PORTICO_KIT_EXTRAS_SCREEN_EXTRAS_H_
