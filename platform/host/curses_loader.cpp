#include "platform/host/curses_loader.h"

#include <dlfcn.h>

// Last: term.h defines a macro for every terminfo capability name.
#include <term.h>

namespace platform {
namespace {

constexpr const char* kLibrary = "libncursesw.so.6";

struct Entries {
  decltype(&::assume_default_colors) assume_default_colors = nullptr;
  decltype(&::beep) beep = nullptr;
  decltype(&::clearok) clearok = nullptr;
  decltype(&::curs_set) curs_set = nullptr;
  decltype(&::def_prog_mode) def_prog_mode = nullptr;
  decltype(&::del_curterm) del_curterm = nullptr;
  decltype(&::delscreen) delscreen = nullptr;
  decltype(&::doupdate) doupdate = nullptr;
  decltype(&::endwin) endwin = nullptr;
  decltype(&::has_colors) has_colors = nullptr;
  decltype(&::init_pair) init_pair = nullptr;
  decltype(&::intrflush) intrflush = nullptr;
  decltype(&::keypad) keypad = nullptr;
  decltype(&::leaveok) leaveok = nullptr;
  decltype(&::meta) meta = nullptr;
  decltype(&::newterm) newterm = nullptr;
  decltype(&::noecho) noecho = nullptr;
  decltype(&::nonl) nonl = nullptr;
  decltype(&::raw) raw = nullptr;
  decltype(&::resize_term) resize_term = nullptr;
  decltype(&::scrollok) scrollok = nullptr;
  decltype(&::set_curterm) set_curterm = nullptr;
  decltype(&::set_term) set_term = nullptr;
  decltype(&::setcchar) setcchar = nullptr;
  decltype(&::setupterm) setupterm = nullptr;
  decltype(&::start_color) start_color = nullptr;
  decltype(&::tigetstr) tigetstr = nullptr;
  decltype(&::typeahead) typeahead = nullptr;
  decltype(&::use_env) use_env = nullptr;
  decltype(&::use_tioctl) use_tioctl = nullptr;
  decltype(&::wadd_wch) wadd_wch = nullptr;
  decltype(&::waddnstr) waddnstr = nullptr;
  decltype(&::wattr_set) wattr_set = nullptr;
  decltype(&::werase) werase = nullptr;
  decltype(&::wmove) wmove = nullptr;
  decltype(&::wnoutrefresh) wnoutrefresh = nullptr;
};

struct Loaded {
  CursesLibrary library;
  Entries entries;
  bool loaded = false;
  std::string problem;
};

// Sets `entry` to the library's `name`; false, naming it, when missing.
template <typename T>
bool Find(void* handle, const char* name, T& entry, std::string& missing) {
  entry = reinterpret_cast<T>(dlsym(handle, name));
  if (entry == nullptr && missing.empty()) missing = name;
  return entry != nullptr;
}

bool FindAll(void* h, CursesLibrary& l, Entries& e, std::string& missing) {
  // Every one is looked up, the first missing named.
  bool all = true;
  all &= Find(h, "stdscr", l.stdscr_at, missing);
  all &= Find(h, "curscr", l.curscr_at, missing);
  all &= Find(h, "cur_term", l.cur_term_at, missing);
  all &= Find(h, "COLS", l.cols_at, missing);
  all &= Find(h, "LINES", l.lines_at, missing);
  all &= Find(h, "COLORS", l.colors_at, missing);
  all &= Find(h, "COLOR_PAIRS", l.color_pairs_at, missing);
  all &= Find(h, "tiparm", l.tiparm, missing);
  all &= Find(h, "assume_default_colors", e.assume_default_colors, missing);
  all &= Find(h, "beep", e.beep, missing);
  all &= Find(h, "clearok", e.clearok, missing);
  all &= Find(h, "curs_set", e.curs_set, missing);
  all &= Find(h, "def_prog_mode", e.def_prog_mode, missing);
  all &= Find(h, "del_curterm", e.del_curterm, missing);
  all &= Find(h, "delscreen", e.delscreen, missing);
  all &= Find(h, "doupdate", e.doupdate, missing);
  all &= Find(h, "endwin", e.endwin, missing);
  all &= Find(h, "has_colors", e.has_colors, missing);
  all &= Find(h, "init_pair", e.init_pair, missing);
  all &= Find(h, "intrflush", e.intrflush, missing);
  all &= Find(h, "keypad", e.keypad, missing);
  all &= Find(h, "leaveok", e.leaveok, missing);
  all &= Find(h, "meta", e.meta, missing);
  all &= Find(h, "newterm", e.newterm, missing);
  all &= Find(h, "noecho", e.noecho, missing);
  all &= Find(h, "nonl", e.nonl, missing);
  all &= Find(h, "raw", e.raw, missing);
  all &= Find(h, "resize_term", e.resize_term, missing);
  all &= Find(h, "scrollok", e.scrollok, missing);
  all &= Find(h, "set_curterm", e.set_curterm, missing);
  all &= Find(h, "set_term", e.set_term, missing);
  all &= Find(h, "setcchar", e.setcchar, missing);
  all &= Find(h, "setupterm", e.setupterm, missing);
  all &= Find(h, "start_color", e.start_color, missing);
  all &= Find(h, "tigetstr", e.tigetstr, missing);
  all &= Find(h, "typeahead", e.typeahead, missing);
  all &= Find(h, "use_env", e.use_env, missing);
  all &= Find(h, "use_tioctl", e.use_tioctl, missing);
  all &= Find(h, "wadd_wch", e.wadd_wch, missing);
  all &= Find(h, "waddnstr", e.waddnstr, missing);
  all &= Find(h, "wattr_set", e.wattr_set, missing);
  all &= Find(h, "werase", e.werase, missing);
  all &= Find(h, "wmove", e.wmove, missing);
  all &= Find(h, "wnoutrefresh", e.wnoutrefresh, missing);
  return all;
}

const Loaded& Library() {
  static const Loaded loaded = [] {
    Loaded l;
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      l.problem = why ? why : std::string(kLibrary) + " could not be loaded";
      return l;
    }
    std::string missing;
    if (!FindAll(handle, l.library, l.entries, missing)) {
      l.problem = std::string(kLibrary) + " has no " + missing;
      dlclose(handle);
      return l;
    }
    l.loaded = true;
    return l;
  }();
  return loaded;
}

const Entries& Call() {
  return Library().entries;
}

}  // namespace

bool LoadCurses(std::string& problem) {
  const Loaded& l = Library();
  if (!l.loaded) problem = l.problem;
  return l.loaded;
}

const CursesLibrary& LoadedCurses() {
  return Library().library;
}

}  // namespace platform

// The functions as <curses.h> and <term.h> declare them (C linkage, from the
// declarations), each passing the call on.
using platform::Call;

int assume_default_colors(int fg, int bg) {
  return Call().assume_default_colors(fg, bg);
}
int beep() {
  return Call().beep();
}
int clearok(WINDOW* w, bool b) {
  return Call().clearok(w, b);
}
int curs_set(int visibility) {
  return Call().curs_set(visibility);
}
int def_prog_mode() {
  return Call().def_prog_mode();
}
int del_curterm(TERMINAL* t) {
  return Call().del_curterm(t);
}
void delscreen(SCREEN* s) {
  Call().delscreen(s);
}
int doupdate() {
  return Call().doupdate();
}
int endwin() {
  return Call().endwin();
}
bool has_colors() {
  return Call().has_colors();
}
int init_pair(NCURSES_PAIRS_T pair, NCURSES_COLOR_T fg, NCURSES_COLOR_T bg) {
  return Call().init_pair(pair, fg, bg);
}
int intrflush(WINDOW* w, bool b) {
  return Call().intrflush(w, b);
}
int keypad(WINDOW* w, bool b) {
  return Call().keypad(w, b);
}
int leaveok(WINDOW* w, bool b) {
  return Call().leaveok(w, b);
}
int meta(WINDOW* w, bool b) {
  return Call().meta(w, b);
}
SCREEN* newterm(const char* type, FILE* out, FILE* in) {
  return Call().newterm(type, out, in);
}
int noecho() {
  return Call().noecho();
}
int nonl() {
  return Call().nonl();
}
int raw() {
  return Call().raw();
}
int resize_term(int rows, int cols) {
  return Call().resize_term(rows, cols);
}
int scrollok(WINDOW* w, bool b) {
  return Call().scrollok(w, b);
}
TERMINAL* set_curterm(TERMINAL* t) {
  return Call().set_curterm(t);
}
SCREEN* set_term(SCREEN* s) {
  return Call().set_term(s);
}
int setcchar(cchar_t* c, const wchar_t* text, const attr_t attrs, NCURSES_PAIRS_T pair,
             const void* options) {
  return Call().setcchar(c, text, attrs, pair, options);
}
int setupterm(const char* type, int fd, int* error) {
  return Call().setupterm(type, fd, error);
}
int start_color() {
  return Call().start_color();
}
char* tigetstr(const char* name) {
  return Call().tigetstr(name);
}
int typeahead(int fd) {
  return Call().typeahead(fd);
}
void use_env(bool b) {
  Call().use_env(b);
}
void use_tioctl(bool b) {
  Call().use_tioctl(b);
}
int wadd_wch(WINDOW* w, const cchar_t* c) {
  return Call().wadd_wch(w, c);
}
int waddnstr(WINDOW* w, const char* text, int n) {
  return Call().waddnstr(w, text, n);
}
int wattr_set(WINDOW* w, attr_t attrs, NCURSES_PAIRS_T pair, void* options) {
  return Call().wattr_set(w, attrs, pair, options);
}
int werase(WINDOW* w) {
  return Call().werase(w);
}
int wmove(WINDOW* w, int row, int col) {
  return Call().wmove(w, row, col);
}
int wnoutrefresh(WINDOW* w) {
  return Call().wnoutrefresh(w);
}
