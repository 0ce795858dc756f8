// ncursesw for the `tty` console, loaded from libncursesw.so.6 (and the
// libtinfo.so.6 behind it) when the first tty console opens rather than when
// the program starts: a door run from a BBS with no terminal never draws,
// and would pay for the libraries at every start and in its memory.
//
// curses_loader.cpp defines the ncurses functions the tty console calls, each
// passing the call on to the loaded library, so that code calls them as
// declared in <curses.h>; they may be called only once LoadCurses has
// returned true. ncurses' variables (stdscr, LINES, ...) are the loaded
// library's own: the tty console reaches them through LoadedCurses().
#ifndef PORTICO_PLATFORM_HOST_CURSES_LOADER_H_
#define PORTICO_PLATFORM_HOST_CURSES_LOADER_H_

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include <string>

namespace platform {

// The library's variables, and its one variadic entry the tty console uses
// (a call cannot be passed on through `...`).
// Named apart from the terminfo capabilities, which <term.h> makes macros.
struct CursesLibrary {
  WINDOW** stdscr_at = nullptr;
  WINDOW** curscr_at = nullptr;
  void** cur_term_at = nullptr;  // TERMINAL**: <term.h> is the tty console's alone
  int* cols_at = nullptr;
  int* lines_at = nullptr;
  int* colors_at = nullptr;
  int* color_pairs_at = nullptr;
  char* (*tiparm)(const char*, ...) = nullptr;
};

// Loads the library once, with every entry the tty console uses; false,
// with why in `problem`, when it cannot (the next call tries no more).
bool LoadCurses(std::string& problem);

// The loaded library; only after LoadCurses returned true.
const CursesLibrary& LoadedCurses();

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_CURSES_LOADER_H_
