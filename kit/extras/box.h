// A framed box with text lines and a shadow, for door authors.
//
// The box covers rows top to bottom - 1 and columns left to right - 1: H =
// bottom - top rows, W = right - left columns. Style 1 frames it with double
// lines, style 2 with single lines, a style 3-255 with the character of that
// code all round; any other style leaves the frame cells blank. Inner row k
// (k = 1 .. H - 2) shows line k of `lines` (line 0 stands for the top edge
// and is not shown), cut or padded to W - 2 characters. A shadow of "░" in
// white on black lies right of rows 2 to H and below the box from column
// left + 2.
//
// An ANSI caller (AnsiMode not 0) gets each row placed with GotoRowCol and
// coloured with ColourPairSequence; a plain caller gets each row after
// blanks up to the left column, one row per line. The console is drawn cell
// by cell in the same places and colours (on columns 1-80 only). Both
// backgrounds come back as their ANSI codes (see ColourPairSequence); the
// ANSI codes 40-47 are understood as backgrounds too, so the same variables
// can draw the box again.
#ifndef PORTICO_KIT_EXTRAS_BOX_H_
#define PORTICO_KIT_EXTRAS_BOX_H_

#include <string>
#include <vector>

namespace kit {

// The tenth argument is not read.
void DrawBox(int top, int left, int bottom, int right, int frame_foreground, int& frame_background,
             int text_foreground, int& text_background, int style, int ignored,
             const std::vector<std::string>& lines);

}  // namespace kit

#endif  // PORTICO_KIT_EXTRAS_BOX_H_
