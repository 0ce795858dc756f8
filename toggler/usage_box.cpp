#include "usage_box.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <vector>

namespace toggler {
namespace {

// CP437 box characters.
constexpr char kTopLeft = static_cast<char>(201);
constexpr char kHorizontal = static_cast<char>(205);
constexpr char kTopRight = static_cast<char>(187);
constexpr char kVertical = static_cast<char>(186);
constexpr char kBottomLeft = static_cast<char>(200);
constexpr char kBottomRight = static_cast<char>(188);
constexpr char kLowerHalf = static_cast<char>(220);
constexpr char kUpperHalf = static_cast<char>(223);

// PC colour numbers used by the box.
constexpr int kBlack = 0;
constexpr int kBlue = 1;
constexpr int kGreen = 2;
constexpr int kLightCyan = 11;
constexpr int kLightMagenta = 13;

struct Piece {
  std::string text;
  int foreground;
  int background;
};

std::string Repeat(char c, size_t n) {
  return std::string(n, c);
}

std::string PadTo(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The box, line by line; the black pieces right of and below it are its
// shadow, the green ones the field it stands on.
std::vector<std::vector<Piece>> BoxLines() {
  const Piece margin{"   ", kBlack, kGreen};
  const Piece shadow{" ", kBlack, kBlack};
  const Piece side{std::string(1, kVertical), kLightMagenta, kBlue};
  return {
      {margin,
       {kTopLeft + Repeat(kHorizontal, 70) + kTopRight, kLightMagenta, kBlue},
       {kLowerHalf + std::string("   "), kBlack, kGreen}},
      {margin,
       side,
       {PadTo(" Proper Usage: TOGGLER option", 70), kLightCyan, kBlue},
       side,
       shadow,
       margin},
      {margin, {kVertical + Repeat(' ', 70) + kVertical, kLightMagenta, kBlue}, shadow, margin},
      {margin,
       {kVertical + std::string("   "), kLightMagenta, kBlue},
       {PadTo("       Options:       'OFF' turns off the Sysop Page Bell", 67), kLightCyan, kBlue},
       side,
       shadow,
       margin},
      {margin,
       {kVertical + Repeat(' ', 13), kLightMagenta, kBlue},
       {PadTo("            'ON'  turns on the Sysop Page Bell", 57), kLightCyan, kBlue},
       side,
       shadow,
       margin},
      {margin,
       {kBottomLeft + Repeat(kHorizontal, 70) + kBottomRight, kLightMagenta, kBlue},
       shadow,
       margin},
      {{"    " + Repeat(kUpperHalf, 72) + "   ", kBlack, kGreen}},
      {{Repeat(' ', 79), kBlack, kGreen}},
  };
}

// ANSI foreground and background for a PC colour: the low three bits pick
// the hue (PC order blue-green-red is ANSI's red-green-blue reversed), bit 3
// brightness.
std::string ColourSequence(int foreground, int background) {
  static constexpr int kAnsiHue[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string seq = "\x1b[0;";
  if (foreground & 8) seq += "1;";
  seq += std::to_string(30 + kAnsiHue[foreground & 7]);
  seq += ';';
  seq += std::to_string(40 + kAnsiHue[background & 7]);
  seq += 'm';
  return seq;
}

// The Unicode code points of the box characters above.
struct Glyph {
  char cp437;
  uint32_t code;
};
constexpr Glyph kGlyphs[] = {
    {kTopLeft, 0x2554},    {kHorizontal, 0x2550},  {kTopRight, 0x2557},  {kVertical, 0x2551},
    {kBottomLeft, 0x255A}, {kBottomRight, 0x255D}, {kLowerHalf, 0x2584}, {kUpperHalf, 0x2580},
};

void AppendUtf8(std::string& out, char cp437) {
  uint32_t code = static_cast<uint8_t>(cp437);
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.cp437 == cp437) code = glyph.code;
  }
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else {
    // Every character the box uses beyond ASCII lies in U+0800..U+FFFF.
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string UsageBoxText(const UsageOutput& output) {
  std::string out;
  for (const auto& line : BoxLines()) {
    for (const Piece& piece : line) {
      if (output.colours) out += ColourSequence(piece.foreground, piece.background);
      for (char c : piece.text) {
        if (output.utf8) {
          AppendUtf8(out, c);
        } else {
          out += c;
        }
      }
    }
    out += '\n';
  }
  return out;
}

UsageOutput UsageOutputForStdout() {
  UsageOutput output;
  output.colours = isatty(STDOUT_FILENO) == 1;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    output.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  }
  return output;
}

}  // namespace toggler
