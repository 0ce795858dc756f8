// A real terminal emulator (libvterm) for tests: feed it the bytes a
// terminal would receive, then read the screen back cell by cell: the
// character, its colours as palette indexes and as the PC colour it shows,
// its attributes, the cursor, the bell.
//
// Bytes above 127 are read as UTF-8 (the sysop's terminal) or, for a BBS
// caller's terminal, as CP437 glyphs. Rows and columns are 0-based.
#ifndef PORTICO_TESTS_SUPPORT_VTERM_SCREEN_H_
#define PORTICO_TESTS_SUPPORT_VTERM_SCREEN_H_

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace testing_support {

class VtermScreen {
 public:
  enum class Charset { kUtf8, kCp437 };

  struct Cell {
    char32_t ch = U' ';  // the first code point; a blank for an empty cell
    std::string text;    // every code point of the cell as UTF-8
    int fg = -1;         // palette index 0-255; -1 the terminal's default
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
    // The PC colour the cell shows, with the default colours taken as light
    // grey on black and bold brightening colours 0-7: foreground 0-15,
    // background 0-7 (8-15 when a bright background was set); -1 for a
    // colour the PC does not have. Reverse is not applied.
    int pc_fg = 7;
    int pc_bg = 0;
  };

  explicit VtermScreen(int rows = 25, int cols = 80, Charset charset = Charset::kUtf8);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);
  void Resize(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  Cell At(int row, int col) const;
  // A row's text as UTF-8 with trailing blanks removed.
  std::string RowText(int row) const;
  // A row as CP437 bytes, full width; a glyph CP437 lacks becomes '?'.
  std::string RowCp437(int row) const;
  // Every row's text, one per line: for failure messages.
  std::string Dump() const;
  // Every cell, for comparing two screens cell for cell: each row's text
  // followed by its runs of one look (colours and attributes), and the
  // cursor.
  std::string Cells() const;

  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const { return cursor_visible_; }
  bool alt_screen() const { return alt_screen_; }
  int bells() const { return bells_; }
  // What the terminal sent back (answers to status requests), taken.
  std::string TakeReplies();

 private:
  friend struct VtermCallbacks;

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int cols_;
  Charset charset_;
  bool cursor_visible_ = true;
  bool alt_screen_ = false;
  int bells_ = 0;
  std::string replies_;
};

}  // namespace testing_support

#endif  // PORTICO_TESTS_SUPPORT_VTERM_SCREEN_H_
