// The keyword string operations: every keyword, the name form, the
// scramblings, the existence test and the two prompts.
#include "kit/services/string_op.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/startup/door_state.h"
#include "platform/runtime/console_print.h"
#include "tests/support/kit_fixture.h"

namespace kit {
namespace {

using testing_support::KitTest;

const std::string kEsc = "\x1b";

class StringOpTest : public KitTest {
 protected:
  void SetUp() override { StartRemoteCaller(); }
  // Keyword, text and result all travel through the door state. A keyword that sets no result
  // makes this return whatever an earlier operation left there, which the tests for unknown
  // keywords and for PRES use.
  std::string Op(const std::string& keyword, const std::string& text) {
    state().OpKeyword = keyword;
    state().OpText = text;
    StringOp();
    return state().OpResult;
  }
};

// Short and long spellings such as LTRI and ltrim must do the same, in either case. REVERSEBIT
// inverts every bit rather than mirroring their order: 0x41 becomes 0xBE, where mirroring would
// give 0x82. Its strings carry an explicit length because they contain a zero character.
TEST_F(StringOpTest, Keywords) {
  const struct {
    const char* keyword;
    std::string text;
    std::string result;
  } cases[] = {
      {"LTRI", "  a b  ", "a b  "},
      {"ltrim", "  a b  ", "a b  "},
      {"RTRIM", "  a b  ", "  a b"},
      {"UPPE", "abc xyz-09{}\xe1", "ABC XYZ-09{}\xe1"},
      {"Uppercase", "mixed Case", "MIXED CASE"},
      {"LOWE", "ABC XYZ@[\x8e", "abc xyz@[\x8e"},
      {"NAME", "JOHN DOE", "John Doe"},
      {"REVERSECHAR", "abcde", "edcba"},
      {"reversechars", "ab", "ba"},
      {"REVERSECHAR", "a", "a"},
      {"REVERSEBIT", std::string("A\x00\xff", 3), std::string("\xbe\xff\x00", 3)},
      {"LTRI", "    ", ""},
      {"RTRI", "", ""},
      // Only the blank is a blank.
      {"LTRI", "\t x", "\t x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    EXPECT_EQ(Op(c.keyword, c.text), c.result);
  }
}

TEST_F(StringOpTest, KeywordIsUpperCasedInPlace) {
  Op("ltrim", " x");
  EXPECT_EQ(state().OpKeyword, "LTRIM");
}

// A prefix shorter than the accepted one is not enough, nor is a known stem with the wrong ending.
// The result is set to "kept" anew for each keyword, so one that wrote something cannot hide
// behind the next.
TEST_F(StringOpTest, UnknownOrShortKeywordsLeaveTheResult) {
  for (const char* keyword : {"", "LTR", "TRIM", "CODER", "CODER3", "REVERSE", "REVERSEBY", "X"}) {
    SCOPED_TRACE(keyword);
    state().OpResult = "kept";
    EXPECT_EQ(Op(keyword, "  text  "), "kept");
  }
}

// Outer blanks go, letters become lower case, and the first letter and the character after a
// blank, apostrophe or full stop are raised. That raised character is then passed over without
// being looked at as a separator. In "j.r. smith" the second full stop uses up the blank, so the s
// stays small. A hyphen does not separate.
TEST_F(StringOpTest, NameForm) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"JOHN SMITH", "John Smith"},
      {"john smith", "John Smith"},
      {"  mary  ", "Mary"},
      {"o'brien", "O'Brien"},
      {"j.r. smith", "J.R. smith"},  // the blank after a mark is skipped
      {"ann  lee", "Ann  lee"},      // so is the second of two blanks
      {"MARY-JANE DOE", "Mary-jane Doe"},
      {"McDONALD", "Mcdonald"},
      {"x", "X"},
      {"ab.", "Ab."},
      {"a b c", "A B C"},
      {"1st place", "1st Place"},
      {"\x81"
       "ber",
       "\x81"
       "ber"},  // only a-z and A-Z change
      {"", ""},
      {"    ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Op("NAME", c.text), c.name);
  }
}

TEST_F(StringOpTest, ScramblingsUseTheirOwnKey) {
  state().CoderKey = "Y";
  // CODER2 combines each character with the key by exclusive or: Y with Y gives 0, and Z with Y,
  // 0x5A and 0x59, gives 3. CODER1 flips the top bit as well, so the same text gives 0x80 and
  // 0x83.
  EXPECT_EQ(Op("CODER2", "YZ"), std::string("\x00\x03", 2));
  EXPECT_EQ(Op("CODER1", "YZ"), std::string("\x80\x83", 2));
  // Exclusive or undoes itself, so running the same keyword again with the same key must bring the
  // text back, including characters outside the printable range.
  for (const char* keyword : {"CODER1", "CODER2"}) {
    SCOPED_TRACE(keyword);
    const std::string text = "secret \x01\xff text";
    const std::string once = Op(keyword, text);
    EXPECT_NE(once, text);
    EXPECT_EQ(Op(keyword, once), text);
  }
  // The time check's switch is no key: its changes change nothing here.
  const std::string with_key = Op("CODER2", "abc");
  state().TimeCheckArmed = "N";
  EXPECT_EQ(Op("CODER2", "abc"), with_key);
  // A longer key repeats over the text.
  state().CoderKey = "ab";
  // Text and repeated key are equal at all four places, so each result is zero. A key used only
  // once would leave the last two characters unchanged.
  EXPECT_EQ(Op("CODER2", "abab"), std::string(4, '\0'));
  // Without a key nothing changes, not even the top bit.
  state().CoderKey.clear();
  EXPECT_EQ(Op("CODER1", "abc"), "abc");
  EXPECT_EQ(Op("CODER2", "abc"), "abc");
  EXPECT_EQ(Op("CODER1", ""), "");
}

TEST(WithoutTrailingBlanks, OnlyBlanksAtTheEndGo) {
  const struct {
    const char* text;
    const char* without;
  } cases[] = {
      {"JOHN DOE      ", "JOHN DOE"},
      {"  lead", "  lead"},
      {"    ", ""},
      {"", ""},
      {"tab\t ", "tab\t"},
      {"a b c", "a b c"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WithoutTrailingBlanks(c.text), c.without) << c.text;
}

TEST_F(StringOpTest, ReverseBitTwiceGivesTheText) {
  const std::string text = "any \x80 text";
  // The inner call runs first and its result becomes the text of the outer one: 0x80 turns into
  // 0x7F and back into 0x80.
  EXPECT_EQ(Op("REVERSEBIT", Op("REVERSEBIT", text)), text);
}

// The answer is the letter Y or N. Names match whatever their case, with either slash, with a
// drive in front or with a wildcard; a missing directory on the way gives a plain N, not an error.
TEST_F(StringOpTest, ExistenceTest) {
  dir().Write("FILE.TXT", "x");
  dir().Write("SUB/INNER.DAT", "x");
  dir().MakeDir("EMPTY");
  const struct {
    const char* name;
    const char* answer;
  } cases[] = {
      {"FILE.TXT", "Y"},        {"file.txt", "Y"},
      {"C:\\FILE.TXT", "Y"},    {"SUB\\INNER.DAT", "Y"},
      {"sub/inner.dat", "Y"},   {"*.TXT", "Y"},
      {"EMPTY", "Y"},  // a directory counts
      {"MISSING.TXT", "N"},     {"SUB\\MISSING.DAT", "N"},
      {"NODIR\\FILE.TXT", "N"},  // a missing directory: DOS says path not found
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Op("EXIST", c.name), c.answer);
  }
}

class PromptTest : public StringOpTest {
 protected:
  // The console line of the prompt is rubbed out and the cursor is back at
  // its start; the caller saw the prompt, the key and the same rubbing out.
  void ExpectErased(const std::string& received, const std::string& shown) {
    EXPECT_EQ(ScreenLine(1), "");
    EXPECT_EQ(platform::ConsoleRow(), 1);
    EXPECT_EQ(platform::ConsoleColumn(), 1);
    std::string erase;
    for (size_t i = 0; i < shown.size(); ++i)
      erase += "\b \b";
    // Each shown character costs one backspace, blank, backspace, and these must be the very last
    // thing sent. The text received has to be at least that long, or the unsigned subtraction
    // wraps and substr throws.
    EXPECT_EQ(received.substr(received.size() - erase.size()), erase);
  }
};

TEST_F(PromptTest, MoreAnswers) {
  const struct {
    const char* key;
    bool from_caller;
    const char* answer;
  } cases[] = {
      {"n", true, "N"}, {"N", false, "N"}, {"y", true, "Y"},  {"c", false, "C"},
      {"C", true, "C"}, {"\r", true, "Y"}, {"x", false, "Y"}, {" ", true, "Y"},
  };
  // N and C answer for themselves in either case; Enter, a blank and any other key tried here
  // count as Y. The caller's line and the local keyboard take turns to show that both can answer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    StartRemoteCaller();
    if (c.from_caller) {
      line().Type(c.key);
    } else {
      keyboard().Type(c.key);
    }
    Op("MORE", "");
    EXPECT_EQ(state().OpResult, c.answer);
    EXPECT_EQ(state().InputText, c.answer);
    // The flag must not stay set after the prompt, or it would carry over to a later print.
    EXPECT_EQ(state().NoNewlineOnce, 0);
    // Enter is not echoed, so it adds nothing to rub out: the 31 characters of the prompt need 31
    // steps, and 32 when another key was echoed behind them.
    const std::string key = std::string(c.key) == "\r" ? "" : c.key;
    const std::string shown = "More [Y]es, [N]o, [C]ontinous? " + key;
    ExpectErased(Received(), shown);
  }
}

TEST_F(PromptTest, MoreShowsItsLettersInLightRed) {
  keyboard().Type("y");
  Op("MORE", "");
  const std::string received = Received();
  // The sequences switch between yellow for the text and light red for the letters to press, then
  // to light cyan for the echoed key. Only the start is compared, because the rubbing out follows.
  const std::string expected = kEsc + "[0;1;33mMore [" + kEsc + "[0;1;31mY" + kEsc +
                               "[0;1;33m]es, [" + kEsc + "[0;1;31mN" + kEsc + "[0;1;33m]o, [" +
                               kEsc + "[0;1;31mC" + kEsc + "[0;1;33m]ontinous? " + kEsc +
                               "[0;1;36my";
  EXPECT_EQ(received.substr(0, expected.size()), expected);
}

TEST_F(PromptTest, PressAnyKey) {
  line().Type("q");
  state().OpResult = "kept";
  Op("PRES", "");
  EXPECT_EQ(state().OpResult, "kept");
  // The key is stored as typed, in contrast to the MORE prompt, which stores its upper-case
  // answer. The operation's result is left alone.
  EXPECT_EQ(state().InputText, "q");
  const std::string received = Received();
  const std::string expected = kEsc + "[0;1;33m" + std::string(25, ' ') + "Press [" + kEsc +
                               "[0;1;31mANY KEY" + kEsc + "[0;1;33m] to continue:";
  EXPECT_EQ(received.substr(0, expected.size()), expected);
  // The 25 leading blanks are rubbed out too: 25 + 28 for the text + 1 for the echoed key makes 54
  // steps.
  ExpectErased(received, std::string(25, ' ') + "Press [ANY KEY] to continue:q");
}

TEST_F(StringOpTest, TrimBoth) {
  const struct {
    std::string text, trimmed;
  } cases[] = {{"  a  ", "a"}, {"a b", "a b"}, {"", ""}, {"   ", ""}, {" \ta\t ", "\ta\t"}};
  for (const auto& c : cases) {
    // TrimBoth changes its argument in place, so it works on a copy of the constant case. A tab
    // stops the trimming, and blanks inside the text stay.
    std::string text = c.text;
    TrimBoth(text);
    EXPECT_EQ(text, c.trimmed);
  }
}

}  // namespace
}  // namespace kit
