// The usage box TOGGLER shows for a missing or unknown option: eight lines of
// 79 characters, each built from pieces in their own PC colours (foreground
// on background), drawn at the cursor without clearing the screen.
//
// Box characters are code page 437. On a terminal the pieces carry ANSI
// colours; the characters go out as UTF-8 when the locale says UTF-8, as raw
// CP437 bytes otherwise.
#ifndef PORTICO_TOGGLER_USAGE_BOX_H_
#define PORTICO_TOGGLER_USAGE_BOX_H_

#include <string>

namespace toggler {

struct UsageOutput {
  bool colours = false;  // ANSI colour sequences around the pieces
  bool utf8 = false;     // CP437 box characters as UTF-8
};

// The whole box as the bytes to write.
std::string UsageBoxText(const UsageOutput& output);

// How stdout wants it: colours on a terminal, UTF-8 by the locale.
UsageOutput UsageOutputForStdout();

}  // namespace toggler

#endif  // PORTICO_TOGGLER_USAGE_BOX_H_
