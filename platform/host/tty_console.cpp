// The `tty` console front end: the BIOS screen mirrored on the sysop's
// terminal through ncursesw, keys read raw from the same terminal and
// decoded by the KeyDecoder. ncursesw is loaded when the first one opens
// (curses_loader.h).
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/host/console.h"
#include "platform/host/cp437.h"
#include "platform/host/curses_loader.h"
#include "platform/host/key_decoder.h"
#include "platform/host/terminal_restore.h"
#include "platform/unique_fd.h"

// Last: term.h defines a macro for every terminfo capability name.
#include <term.h>

// ncurses' variables are the loaded library's own.
#define stdscr (*platform::LoadedCurses().stdscr_at)
#define curscr (*platform::LoadedCurses().curscr_at)
#define cur_term (*reinterpret_cast<TERMINAL**>(platform::LoadedCurses().cur_term_at))
#define COLS (*platform::LoadedCurses().cols_at)
#define LINES (*platform::LoadedCurses().lines_at)
#define COLORS (*platform::LoadedCurses().colors_at)
#define COLOR_PAIRS (*platform::LoadedCurses().color_pairs_at)

namespace platform {
namespace {

constexpr int kRows = Screen::kRows;
constexpr int kCols = Screen::kCols;

// PC colours 0-7 (black, blue, green, cyan, red, magenta, brown, light
// grey) in curses' numbering, which is the ANSI order.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// ncursesw encodes wide characters by LC_CTYPE, so it must be a UTF-8 one
// while the front end draws; the program's own setting comes back after.
class Utf8Ctype {
 public:
  Utf8Ctype() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    saved_ = current ? current : "C";
    for (const char* name : {"", "C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (std::setlocale(LC_CTYPE, name) && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
        utf8_ = true;
        return;
      }
    }
    std::setlocale(LC_CTYPE, saved_.c_str());
  }
  ~Utf8Ctype() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  Utf8Ctype(const Utf8Ctype&) = delete;
  Utf8Ctype& operator=(const Utf8Ctype&) = delete;
  bool utf8() const { return utf8_; }

 private:
  std::string saved_;
  bool utf8_ = false;
};

// A terminfo string without its padding ($<5>): a signal handler writes it
// as it is. Empty when the terminal lacks it.
std::string WithoutPadding(const char* s) {
  std::string out;
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return out;
  for (const char* p = s; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::string Capability(const char* name) {
  return WithoutPadding(tigetstr(name));
}

// An ncurses SCREEN on the terminal, ended and freed when destroyed.
class Curses {
 public:
  Curses(int fd, const std::string& term) {
    out_ = fdopen(fcntl(fd, F_DUPFD_CLOEXEC, 0), "w");
    in_ = fdopen(fcntl(fd, F_DUPFD_CLOEXEC, 0), "r");
    if (!out_ || !in_) {
      Close();
      throw TtyError(std::string("cannot use the terminal: ") + std::strerror(errno));
    }
    // The size comes from the terminal itself, not from LINES and COLUMNS.
    use_env(TRUE);
    use_tioctl(TRUE);
    const char* type = term.empty() ? nullptr : term.c_str();
    // newterm keeps a record it never frees when the type is unknown: the
    // type is looked up first, on a terminal description of its own.
    int error = 0;
    TERMINAL* const current = cur_term;
    const bool known = setupterm(type, fd, &error) == OK;
    if (known) {
      TERMINAL* const probe = cur_term;
      set_curterm(current);
      del_curterm(probe);
    }
    screen_ = known ? newterm(type, out_, in_) : nullptr;
    if (!screen_) {
      Close();
      const char* env_term = std::getenv("TERM");
      const std::string name = type ? term : env_term ? env_term : "";
      throw TtyError(name.empty() ? std::string("TERM is not set")
                                  : "the terminal type \"" + name + "\" is not known");
    }
    set_term(screen_);
  }
  ~Curses() {
    set_term(screen_);
    endwin();
    delscreen(screen_);
    Close();
  }
  Curses(const Curses&) = delete;
  Curses& operator=(const Curses&) = delete;
  SCREEN* screen() const { return screen_; }

 private:
  void Close() {
    if (out_) std::fclose(out_);
    if (in_) std::fclose(in_);
    out_ = in_ = nullptr;
  }

  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  SCREEN* screen_ = nullptr;
};

// Text written on the terminal when it is destroyed: after ncurses has left
// the alternate screen, before the modes are restored.
class LastWords {
 public:
  explicit LastWords(int fd) : fd_(fd) {}
  ~LastWords() {
    size_t at = 0;
    while (at < text.size()) {
      const ssize_t n = write(fd_, text.data() + at, text.size() - at);
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) at += static_cast<size_t>(n);
    }
  }
  LastWords(const LastWords&) = delete;
  LastWords& operator=(const LastWords&) = delete;
  std::string text;

 private:
  int fd_;
};

class TtyConsole final : public ConsoleFrontEnd {
 public:
  TtyConsole(Machine& machine, UniqueFd fd, const TtyConsoleOptions& options);
  ~TtyConsole() override;

  bool IsHeadless() const override { return lost_; }
  bool UsesTerminal() const override { return true; }
  void KeepLastScreen() override { keep_last_screen_ = true; }
  void Beep() override;
  bool RunEvents(int64_t now) override;
  int64_t NextDeadline(int64_t) const override { return decoder_.Deadline(); }
  void CollectWaits(std::vector<pollfd>& fds) override;
  void OnReady(const pollfd& fd) override;
  void Flush() override;

 private:
  void SetUpModes();
  void SetUpGlyphs();
  void SetUpColours();
  void UpdateLeaveSequence();
  void ApplyResize();
  void Draw();
  void DrawNotice(int rows_shown);
  void PushKeys();
  std::string ScreenText() const;

  Machine& machine_;
  UniqueFd fd_;
  TerminalRestore restore_;
  LastWords last_words_;
  Utf8Ctype ctype_;
  Curses curses_;
  KeyDecoder decoder_;
  std::vector<std::string> keys_;
  std::array<wchar_t, 256> glyphs_{};
  std::array<attr_t, 256> attrs_{};
  std::array<short, 256> pairs_{};
  bool meta_switched_ = false;

  // What the terminal shows, so only changed cells are handed to ncurses.
  std::array<std::array<Cell, kCols>, kRows> drawn_{};
  bool drawn_valid_ = false;
  uint64_t drawn_generation_ = 0;
  int drawn_cursor_row_ = -1;
  int drawn_cursor_col_ = -1;

  bool resize_pending_ = false;
  bool keys_pushed_ = false;
  bool lost_ = false;
  bool keep_last_screen_ = false;
};

TtyConsole::TtyConsole(Machine& machine, UniqueFd fd, const TtyConsoleOptions& options)
    : machine_(machine),
      fd_(std::move(fd)),
      restore_(fd_.get()),
      last_words_(fd_.get()),
      curses_(fd_.get(), options.term),
      decoder_(options.escape_timeout) {
  SetUpModes();
  SetUpGlyphs();
  SetUpColours();
  UpdateLeaveSequence();
  werase(stdscr);
  clearok(curscr, TRUE);
  Flush();
}

TtyConsole::~TtyConsole() {
  // The last frame: what the program showed after its last wait.
  Flush();
  if (!lost_ && keep_last_screen_) last_words_.text = ScreenText();
  if (!lost_ && meta_switched_) {
    set_term(curses_.screen());
    meta(stdscr, TRUE);
  }
}

void TtyConsole::SetUpModes() {
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // keys are decoded here, from the raw bytes
  typeahead(-1);          // never hold a redraw back for keys waiting
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);

  // Every byte as typed: no CR/NL mapping, the eighth bit kept (8-bit
  // meta), no flow control eating ^S and ^Q, no signals from ^C.
  termios modes{};
  if (tcgetattr(fd_.get(), &modes) == 0) {
    modes.c_iflag &= ~(ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | BRKINT | PARMRK | INPCK);
    modes.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    modes.c_cflag = (modes.c_cflag & ~CSIZE) | CS8;
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(fd_.get(), TCSANOW, &modes);
  }
  // ncurses puts these modes back after a suspend.
  def_prog_mode();

  // A terminal that sets the eighth bit for Meta (xterm's default) sends
  // Alt-X as a UTF-8 letter; with meta off it sends ESC x instead. Meta is
  // switched on again at the end, as programs leave it.
  if (!Capability("smm").empty() && !Capability("rmm").empty()) {
    meta(stdscr, FALSE);
    meta_switched_ = true;
  }
}

void TtyConsole::SetUpGlyphs() {
  for (int b = 0; b < 256; ++b) {
    wchar_t glyph = static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(b)));
    if (!ctype_.utf8()) {
      // No UTF-8 at all: ASCII stays, every other glyph becomes '?'.
      glyph = glyph < 0x7F ? glyph : glyph == 0xA0 ? L' ' : L'?';
    } else if (wcwidth(glyph) != 1) {
      glyph = L'?';  // a glyph the locale would draw wide would shift the line
    }
    glyphs_[b] = glyph;
  }
}

void TtyConsole::SetUpColours() {
  for (int a = 0; a < 256; ++a) {
    attrs_[a] = (a & 0x80) ? A_BLINK : A_NORMAL;
    pairs_[a] = 0;
  }
  if (!has_colors() || start_color() == ERR) {
    // Monochrome: bright is bold, any background is reverse video.
    for (int a = 0; a < 256; ++a) {
      if (a & 0x08) attrs_[a] |= A_BOLD;
      if (a & 0x70) attrs_[a] |= A_REVERSE;
    }
    return;
  }
  // Sixteen foregrounds where the terminal has the colours (and pairs),
  // else eight and bold for the bright ones.
  const int foregrounds = COLORS >= 16 && COLOR_PAIRS > 16 * 8 ? 16 : 8;
  const int combinations = foregrounds * 8;
  if (COLOR_PAIRS < combinations) return;  // too few pairs: plain text
  // Pair 0 is the terminal's own colours. With a pair to spare it is left
  // alone; without (64 pairs for 64 combinations) it is declared light grey
  // on black and serves that combination, whose index 7 takes black on
  // black in exchange.
  const bool spare = COLOR_PAIRS > combinations;
  if (!spare) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  auto pair_of = [&](int index) -> short {
    if (spare) return static_cast<short>(index + 1);
    return static_cast<short>(index == 7 ? 0 : index == 0 ? 7 : index);
  };
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < foregrounds; ++fg) {
      const short pair = pair_of(bg * foregrounds + fg);
      if (pair == 0) continue;
      const short curses_fg = static_cast<short>(kCursesColour[fg & 7] + (fg & 8));
      init_pair(pair, curses_fg, kCursesColour[bg]);
    }
  }
  for (int a = 0; a < 256; ++a) {
    const int fg = a & 0x0F;
    const int bg = (a >> 4) & 0x07;
    const int used_fg = foregrounds == 16 ? fg : fg & 7;
    pairs_[a] = pair_of(bg * foregrounds + used_fg);
    if (foregrounds == 8 && (fg & 8)) attrs_[a] |= A_BOLD;
  }
}

void TtyConsole::UpdateLeaveSequence() {
  // What endwin would send, for a signal handler that cannot call it: CAN
  // ends any sequence cut short by the signal, then normal colours, the
  // cursor to the bottom line and visible, the normal screen, meta back.
  std::string leave = "\x18" + Capability("sgr0");
  if (const char* cup = tigetstr("cup"); cup && cup != reinterpret_cast<const char*>(-1)) {
    leave += WithoutPadding(LoadedCurses().tiparm(cup, std::max(LINES - 1, 0), 0));
  }
  leave += Capability("cnorm");
  leave += Capability("rmcup");
  if (meta_switched_) leave += Capability("smm");
  restore_.SetLeaveSequence(leave);
}

// The screen's lines as text for the normal screen: blank lines at the top
// and bottom and trailing blanks left out, every byte as its glyph.
std::string TtyConsole::ScreenText() const {
  const Screen& screen = machine_.bios().screen();
  std::vector<std::string> rows_text;
  for (const auto& row : screen.cells) {
    std::string line;
    size_t kept = 0;
    for (const Cell& cell : row) {
      const uint8_t ch = cell.ch;
      if (ch >= 0x20 && ch < 0x7F) {
        line += static_cast<char>(ch);
      } else if (ctype_.utf8() && ch != 0 && ch != 0xFF) {
        line += Cp437ToUtf8(ch);
      } else {
        line += ch == 0 || ch == 0xFF ? ' ' : '?';
      }
      if (ch != ' ' && ch != 0 && ch != 0xFF) kept = line.size();
    }
    line.resize(kept);
    rows_text.push_back(std::move(line));
  }
  while (!rows_text.empty() && rows_text.back().empty())
    rows_text.pop_back();
  size_t first = 0;
  while (first < rows_text.size() && rows_text[first].empty())
    ++first;
  std::string text;
  for (size_t i = first; i < rows_text.size(); ++i)
    text += rows_text[i] + "\r\n";
  return text;
}

void TtyConsole::Beep() {
  if (lost_) return;
  set_term(curses_.screen());
  beep();
}

bool TtyConsole::RunEvents(int64_t now) {
  decoder_.Expire(now, keys_);
  PushKeys();
  return std::exchange(keys_pushed_, false);
}

void TtyConsole::PushKeys() {
  for (std::string& key : keys_) {
    machine_.bios().keyboard().Push(std::move(key));
    keys_pushed_ = true;
  }
  keys_.clear();
}

void TtyConsole::CollectWaits(std::vector<pollfd>& fds) {
  fds.push_back(pollfd{restore_.resize_fd(), POLLIN, 0});
  if (!lost_) fds.push_back(pollfd{fd_.get(), POLLIN, 0});
}

void TtyConsole::OnReady(const pollfd& fd) {
  if (fd.fd == restore_.resize_fd()) {
    resize_pending_ |= restore_.TakeResize();
    return;
  }
  if (lost_ || fd.fd != fd_.get()) return;
  if (fd.revents & POLLIN) {
    char buffer[256];
    const ssize_t n = read(fd_.get(), buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)), machine_.Now(), keys_);
      PushKeys();
      return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  }
  // End of file, an error or a hang-up: the terminal is gone. It is no
  // longer drawn on or waited for, so nothing spins on it.
  lost_ = true;
}

void TtyConsole::Flush() {
  if (lost_) return;
  set_term(curses_.screen());
  resize_pending_ |= restore_.TakeResize();
  if (std::exchange(resize_pending_, false)) ApplyResize();
  const Screen& screen = machine_.bios().screen();
  if (drawn_valid_ && screen.generation == drawn_generation_ &&
      screen.cursor_row == drawn_cursor_row_ && screen.cursor_col == drawn_cursor_col_) {
    return;
  }
  Draw();
}

void TtyConsole::ApplyResize() {
  winsize size{};
  if (ioctl(fd_.get(), TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  resize_term(size.ws_row, size.ws_col);
  werase(stdscr);
  clearok(curscr, TRUE);  // what the terminal shows after a resize is unknown
  drawn_valid_ = false;
  UpdateLeaveSequence();
}

void TtyConsole::Draw() {
  const Screen& screen = machine_.bios().screen();
  // A terminal smaller than the screen shows its top-left part, and says so
  // on its last line.
  const bool small = LINES < kRows || COLS < kCols;
  const int rows = std::clamp(small ? LINES - 1 : kRows, 0, kRows);
  const int cols = std::clamp(COLS, 0, kCols);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const Cell cell = screen.cells[r][c];
      if (drawn_valid_ && drawn_[r][c] == cell) continue;
      const wchar_t text[2] = {glyphs_[cell.ch], L'\0'};
      cchar_t cc{};
      setcchar(&cc, text, attrs_[cell.attr], pairs_[cell.attr], nullptr);
      mvwadd_wch(stdscr, r, c, &cc);
      drawn_[r][c] = cell;
    }
  }
  if (small) DrawNotice(rows);
  if (screen.cursor_row >= 0 && screen.cursor_row < rows && screen.cursor_col >= 0 &&
      screen.cursor_col < cols) {
    curs_set(1);
    wmove(stdscr, screen.cursor_row, screen.cursor_col);
  } else {
    curs_set(0);  // the cursor is in the part that is not shown
  }
  wnoutrefresh(stdscr);
  doupdate();
  drawn_valid_ = true;
  drawn_generation_ = screen.generation;
  drawn_cursor_row_ = screen.cursor_row;
  drawn_cursor_col_ = screen.cursor_col;
}

void TtyConsole::DrawNotice(int rows_shown) {
  std::string notice = " Terminal " + std::to_string(COLS) + "x" + std::to_string(LINES) +
                       ", console " + std::to_string(kCols) + "x" + std::to_string(kRows) +
                       ": top-left " + std::to_string(std::min(COLS, kCols)) + "x" +
                       std::to_string(rows_shown) + " shown";
  notice.resize(static_cast<size_t>(std::max(COLS, 0)), ' ');
  wattr_set(stdscr, A_REVERSE, 0, nullptr);
  mvwaddnstr(stdscr, LINES - 1, 0, notice.c_str(), COLS);
  wattr_set(stdscr, A_NORMAL, 0, nullptr);
}

}  // namespace

std::unique_ptr<ConsoleFrontEnd> OpenTtyConsole(Machine& machine,
                                                const TtyConsoleOptions& options) {
  const std::string name =
      options.fd >= 0 ? "descriptor " + std::to_string(options.fd) : options.path;
  UniqueFd fd(options.fd >= 0 ? fcntl(options.fd, F_DUPFD_CLOEXEC, 0)
                              : open(options.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) throw TtyError("cannot open " + name + ": " + std::strerror(errno));
  if (!isatty(fd.get())) throw TtyError(name + " is not a terminal");
  std::string problem;
  if (!LoadCurses(problem)) throw TtyError("cannot draw on " + name + ": " + problem);
  try {
    return std::make_unique<TtyConsole>(machine, std::move(fd), options);
  } catch (const std::system_error& e) {
    throw TtyError(name + ": " + e.what());
  } catch (const std::logic_error& e) {
    throw TtyError(name + ": " + e.what());
  }
}

}  // namespace platform
