#include "tests/support/vterm_screen.h"

#include <vterm.h>

#include <algorithm>
#include <stdexcept>

#include "platform/host/cp437.h"

namespace testing_support {

struct VtermCallbacks {
  static int Bell(void* user) {
    ++static_cast<VtermScreen*>(user)->bells_;
    return 1;
  }
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VtermScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean;
    if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen_ = value->boolean;
    return 1;
  }
  static void Output(const char* bytes, size_t length, void* user) {
    static_cast<VtermScreen*>(user)->replies_.append(bytes, length);
  }
};

namespace {

const VTermScreenCallbacks kCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = VtermCallbacks::TermProp,
    .bell = VtermCallbacks::Bell,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

// ANSI colour numbers run black, red, green, yellow, blue, magenta, cyan,
// white; the PC's run black, blue, green, cyan, red, magenta, brown, grey.
// The table maps either way.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int PaletteIndex(const VTermColor& c, bool is_fg) {
  if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;  // direct RGB: no palette index
}

int PcColour(int index, int default_colour, bool bright) {
  if (index == -1) return default_colour + (bright ? 8 : 0);
  if (index >= 0 && index < 8) return kAnsiToPc[index] + (bright ? 8 : 0);
  if (index >= 8 && index < 16) return kAnsiToPc[index - 8] + 8;
  return -1;
}

}  // namespace

VtermScreen::VtermScreen(int rows, int cols, Charset charset)
    : rows_(rows), cols_(cols), charset_(charset) {
  vt_ = vterm_new(rows, cols);
  if (!vt_) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, VtermCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() {
  vterm_free(vt_);
}

void VtermScreen::Feed(std::string_view bytes) {
  if (charset_ == Charset::kUtf8) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
  } else {
    std::string utf8;
    for (const char c : bytes) {
      const auto b = static_cast<uint8_t>(c);
      if (b < 0x80) {
        utf8 += c;
      } else {
        platform::AppendUtf8(utf8, platform::Cp437ToUnicode(b));
      }
    }
    vterm_input_write(vt_, utf8.data(), utf8.size());
  }
  vterm_screen_flush_damage(screen_);
}

void VtermScreen::Resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

VtermScreen::Cell VtermScreen::At(int row, int col) const {
  VTermScreenCell c{};
  Cell out;
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return out;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
    platform::AppendUtf8(out.text, c.chars[i]);
  out.ch = c.chars[0] ? c.chars[0] : U' ';
  if (out.text.empty()) out.text.push_back(' ');
  out.fg = PaletteIndex(c.fg, true);
  out.bg = PaletteIndex(c.bg, false);
  out.bold = c.attrs.bold;
  out.blink = c.attrs.blink;
  out.reverse = c.attrs.reverse;
  out.underline = c.attrs.underline != 0;
  out.pc_fg = PcColour(out.fg, 7, out.bold);
  out.pc_bg = PcColour(out.bg, 0, false);
  return out;
}

std::string VtermScreen::RowText(int row) const {
  std::string text;
  size_t kept = 0;
  for (int col = 0; col < cols_; ++col) {
    const Cell cell = At(row, col);
    text += cell.text;
    if (cell.ch != U' ') kept = text.size();
  }
  text.resize(kept);
  return text;
}

std::string VtermScreen::RowCp437(int row) const {
  std::string bytes;
  for (int col = 0; col < cols_; ++col) {
    const auto b = platform::Cp437FromUnicode(At(row, col).ch);
    bytes += b ? static_cast<char>(*b) : '?';
  }
  return bytes;
}

std::string VtermScreen::Cells() const {
  const auto look = [](const Cell& c) {
    return std::to_string(c.fg) + "/" + std::to_string(c.bg) + (c.bold ? "b" : "") +
           (c.blink ? "k" : "") + (c.reverse ? "r" : "") + (c.underline ? "u" : "");
  };
  std::string all;
  for (int row = 0; row < rows_; ++row) {
    all += RowText(row) + " |";
    std::string run;
    int count = 0;
    for (int col = 0; col <= cols_; ++col) {
      const std::string here = col < cols_ ? look(At(row, col)) : "";
      if (here == run) {
        ++count;
        continue;
      }
      if (count > 0) all += " " + run + "x" + std::to_string(count);
      run = here;
      count = 1;
    }
    all += '\n';
  }
  all += "cursor " + std::to_string(cursor_row()) + "," + std::to_string(cursor_col()) +
         (cursor_visible_ ? "" : " hidden") + "\n";
  return all;
}

std::string VtermScreen::Dump() const {
  std::string all;
  for (int row = 0; row < rows_; ++row) {
    all += RowText(row);
    all += '\n';
  }
  return all;
}

int VtermScreen::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

int VtermScreen::cursor_col() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

std::string VtermScreen::TakeReplies() {
  std::string r;
  r.swap(replies_);
  return r;
}

}  // namespace testing_support
