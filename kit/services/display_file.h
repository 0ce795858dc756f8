// Prepared screens: a text or ANSI file shown to the caller and the console,
// with the graphics variant, "More" prompts and the space-bar stop.
//
// With the graphics flag not 0 and an ANSI caller, the variant named by the
// base name and "G." (no extension) is shown when it exists. The console
// renders the file's ANSI through the DOS console output; the caller gets
// its bytes as they are, each line ended by CR LF. A file that is missing,
// or cannot be opened for reading (a directory among them), is replaced by
// FileNotFoundText in light red with a bell. A pause flag not 0 asks "More"
// after every 24 lines; a press-key flag of exactly 1 ends with the
// press-a-key prompt. A space from either side stops after the current
// line. Never returns when the door closes meanwhile.
#ifndef PORTICO_KIT_SERVICES_DISPLAY_FILE_H_
#define PORTICO_KIT_SERVICES_DISPLAY_FILE_H_

#include <string>

namespace kit {

struct DisplayOptions {
  bool graphics = false;   // the graphics variant for an ANSI caller
  bool pause = false;      // "More" after every 24 lines
  bool press_key = false;  // the press-a-key prompt at the end
};
void DisplayFile(const std::string& base_name, DisplayOptions options);
// The same with the flags as numbers: graphics and pause when not 0, the
// press-a-key prompt when exactly 1.
void DisplayFile(const std::string& base_name, int graphics, int pause, int press_key);

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_DISPLAY_FILE_H_
