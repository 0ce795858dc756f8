#include "platform/host/utf8.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/cp437.h"

namespace platform {
namespace {

// What iconv, a converter written independently of this one, makes of
// `input`; nothing when it cannot be run.
std::optional<std::string> Iconv(const char* from, const char* to, const std::string& input) {
  char path[] = "/tmp/portico-iconv-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::nullopt;
  const bool written = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(fd);
  std::optional<std::string> output;
  const std::string command =
      std::string("iconv -f ") + from + " -t " + to + " " + path + " 2>/dev/null";
  if (FILE* pipe = written ? popen(command.c_str(), "r") : nullptr) {
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
      text.append(buffer, n);
    if (pclose(pipe) == 0) output = text;
  }
  unlink(path);
  return output;
}

std::string Encode(const std::string& cp437) {
  Utf8Output output;
  std::string out;
  for (const char c : cp437)
    output.Encode(static_cast<uint8_t>(c), out);
  return out;
}

std::string Decode(Utf8Input& input, const std::string& utf8) {
  std::vector<uint8_t> out;
  for (const char c : utf8)
    input.Decode(static_cast<uint8_t>(c), out);
  return std::string(out.begin(), out.end());
}

std::string Decode(const std::string& utf8) {
  Utf8Input input;
  return Decode(input, utf8);
}

// The PC's glyphs for the control bytes, from IBM's code page charts; the
// converters map these bytes to the controls themselves.
constexpr char32_t kControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

std::string Utf8Of(char32_t code_point) {
  std::string text;
  AppendUtf8(text, code_point);
  return text;
}

TEST(Utf8Tables, EveryByteBothWaysAgreesWithIconv) {
  std::string high;
  for (int b = 128; b < 256; ++b)
    high.push_back(static_cast<char>(b));
  std::string ascii;
  for (int b = 0x20; b < 0x7F; ++b)
    ascii.push_back(static_cast<char>(b));
  const auto reference = Iconv("CP437", "UTF-8", high);
  if (!reference) GTEST_SKIP() << "iconv cannot convert CP437 here";
  EXPECT_EQ(Iconv("CP437", "UTF-8", ascii), ascii);
  // Byte by byte: each of 128-255 is the character iconv gives.
  EXPECT_EQ(Encode(high), *reference);
  EXPECT_EQ(Decode(*reference), high);
  EXPECT_EQ(Iconv("UTF-8", "CP437", Encode(high)), high);
  for (int b = 0; b < 128; ++b) {
    const std::string byte(1, static_cast<char>(b));
    // What the door's byte looks like on the caller's screen, and what the
    // caller's terminal sends for that glyph.
    std::string shown;
    if (b >= 0x20 && b < 0x7F) {
      shown = byte;  // ASCII, as iconv has it too
    } else if (b == 0x7F) {
      shown = Utf8Of(0x2302);  // ⌂
    } else if (std::string("\x00\x07\x08\x09\x0A\x0C\x0D\x1B", 8).find(static_cast<char>(b)) !=
               std::string::npos) {
      shown = byte;  // a control the terminal acts on
    } else {
      shown = Utf8Of(kControlGlyphs[b]);
    }
    Utf8Output output;
    std::string out;
    output.Encode(static_cast<uint8_t>(b), out);
    EXPECT_EQ(out, shown) << b;
    EXPECT_EQ(Decode(shown), byte) << b;
  }
  // The glyph of every control byte is typed as that byte, those the
  // terminal acts on included.
  for (int b = 1; b < 32; ++b)
    EXPECT_EQ(Decode(Utf8Of(kControlGlyphs[b])), std::string(1, static_cast<char>(b))) << b;
}

TEST(Utf8Output, EscapeSequencesPassUntouched) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  for (const Case& c : {
           Case{"colour and glyphs", "\x1b[1;33m\xC9\xCD\xBB\x1b[0m",
                "\x1b[1;33m\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\x1b[0m"},
           Case{"a control inside a sequence", "\x1b[2\x01J\x01", "\x1b[2\x01J\xE2\x98\xBA"},
           Case{"two-byte sequence then a letter",
                "\x1b"
                "7a\x1b(B\x02",
                "\x1b"
                "7a\x1b(B\xE2\x98\xBB"},
           Case{"a high byte ends a sequence", "\x1b[1\xB0x", "\x1b[1\xE2\x96\x91x"},
           Case{"cancelled", "\x1b[1\x18\x03", "\x1b[1\x18\xE2\x99\xA5"},
           Case{"ESC starts again", "\x1b\x1b[31m\x04", "\x1b\x1b[31m\xE2\x99\xA6"},
           Case{"display-file symbols", "\x03\x0E\x7F \x0D\x0A",
                "\xE2\x99\xA5\xE2\x99\xAB\xE2\x8C\x82 \r\n"},
       }) {
    EXPECT_EQ(Encode(c.in), c.out) << c.name;
  }
}

TEST(Utf8Input, ACharacterSplitAtEveryBoundaryIsOneKey) {
  // é, ─ (a box line), an emoji CP437 lacks, and ASCII around them.
  const std::string typed =
      "a\xC3\xA9"
      "b\xE2\x94\x80"
      "c\xF0\x9F\x98\x80"
      "d";
  const std::string keys =
      "a\x82"
      "b\xC4"
      "c?d";
  ASSERT_EQ(Decode(typed), keys);
  for (size_t cut = 0; cut <= typed.size(); ++cut) {
    for (size_t second = cut; second <= typed.size(); ++second) {
      Utf8Input input;
      std::string got = Decode(input, typed.substr(0, cut));
      got += Decode(input, typed.substr(cut, second - cut));
      got += Decode(input, typed.substr(second));
      EXPECT_EQ(got, keys) << "cut at " << cut << " and " << second;
      EXPECT_FALSE(input.pending());
    }
  }
}

TEST(Utf8Input, MalformedBytesAreOneQuestionMarkEachAndSwallowNothing) {
  struct Case {
    const char* name;
    std::string in;
    std::string keys;
  };
  for (const Case& c : {
           Case{"stray continuation",
                "a\x80"
                "b",
                "a?b"},
           Case{"lead cut short by ASCII",
                "\xC3"
                "a",
                "?a"},
           Case{"three-byte lead cut short",
                "\xE2\x94"
                "a",
                "??a"},
           Case{"lead cut short by a lead", "\xC3\xC3\xA9", "?\x82"},
           Case{"overlong two bytes", "\xC0\xAF", "??"},
           Case{"overlong three bytes", "\xE0\x80\xAF", "???"},
           Case{"surrogate", "\xED\xA0\x80", "???"},
           Case{"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
           Case{"never a lead", "\xF8\xFF\xFE", "???"},
           Case{"C1 control", "\xC2\x85", "?"},
           Case{"no-break space", "\xC2\xA0", "\xFF"},
           Case{"look-alike Greek beta", "\xCE\xB2", "\xE1"},
       }) {
    EXPECT_EQ(Decode(c.in), c.keys) << c.name;
  }
  // A character begun when a line error came is given up.
  Utf8Input input;
  std::vector<uint8_t> out;
  input.Decode(0xE2, out);
  input.Abandon(out);
  EXPECT_EQ(std::string(out.begin(), out.end()), "?");
  EXPECT_FALSE(input.pending());
}

}  // namespace
}  // namespace platform
