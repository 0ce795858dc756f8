#include "platform/host/charset_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/vterm_screen.h"

namespace platform {
namespace {

using testing_support::VtermScreen;

constexpr int64_t kStart = 1000000;  // the first moment the line is looked at

// The codec with what it has given so far, both ways.
struct Probe {
  explicit Probe(CallerCharset charset = CallerCharset::kAuto) : codec(charset) {
    codec.Start(wire);
    codec.Tick(kStart, up, wire);
  }
  void Type(const std::string& bytes) {
    for (const char c : bytes)
      codec.Decode(ReceivedByte{static_cast<uint8_t>(c), 0}, up, wire);
  }
  bool At(int64_t micros) { return codec.Tick(kStart + micros, up, wire); }
  void Show(const std::string& door) {
    for (const char c : door)
      codec.Encode(static_cast<uint8_t>(c), wire);
  }
  std::string Keys() {
    std::string keys;
    for (const ReceivedByte& byte : up)
      keys.push_back(static_cast<char>(byte.value));
    up.clear();
    return keys;
  }
  std::string Wire() {
    std::string sent;
    sent.swap(wire);
    return sent;
  }

  CharsetCodec codec;
  std::vector<ReceivedByte> up;
  std::string wire;
};

TEST(CharsetProbe, ATerminalThatAnswersIsAskedOnceAndItsAnswerTakenOut) {
  struct Case {
    const char* name;
    VtermScreen::Charset terminal;
    CallerCharset found;
  };
  for (const Case& c :
       {Case{"UTF-8 terminal", VtermScreen::Charset::kUtf8, CallerCharset::kUtf8},
        Case{"CP437 terminal", VtermScreen::Charset::kCp437, CallerCharset::kCp437}}) {
    VtermScreen screen(25, 80, c.terminal);
    Probe probe;
    EXPECT_EQ(probe.codec.charset(), CallerCharset::kAuto) << c.name;
    EXPECT_TRUE(probe.codec.Holding()) << c.name;
    // The door's first screen waits for the answer.
    probe.Show("\xC9\xCD");
    screen.Feed(probe.Wire());
    probe.Type(screen.TakeReplies());
    EXPECT_EQ(probe.codec.charset(), c.found) << c.name;
    EXPECT_FALSE(probe.codec.Holding()) << c.name;
    EXPECT_EQ(probe.Keys(), "") << c.name;
    screen.Feed(probe.Wire());
    // Either way the caller sees the box corner and line, and nothing of
    // the probe.
    EXPECT_EQ(screen.RowText(0), "\u2554\u2550") << c.name;
    EXPECT_EQ(probe.codec.Deadline(kStart), kNever) << c.name;
  }
}

TEST(CharsetProbe, NoAnswerWithinTheTimeoutIsCp437) {
  Probe probe;
  EXPECT_EQ(probe.codec.Deadline(kStart), kStart + CharsetCodec::kProbeTimeout);
  EXPECT_FALSE(probe.At(CharsetCodec::kProbeTimeout - 1));
  EXPECT_EQ(probe.codec.charset(), CallerCharset::kAuto);
  probe.Wire();
  EXPECT_TRUE(probe.At(CharsetCodec::kProbeTimeout));
  EXPECT_EQ(probe.codec.charset(), CallerCharset::kCp437);
  EXPECT_FALSE(probe.codec.Holding());
  EXPECT_EQ(probe.Wire(), "\r   \r");  // the probe's glyphs blanked
  probe.Show("\xDB");
  EXPECT_EQ(probe.Wire(), "\xDB");
}

TEST(CharsetProbe, ALateAnswerIsTakenOutAndChangesNothing) {
  Probe probe;
  probe.At(CharsetCodec::kProbeTimeout);
  probe.Wire();
  probe.Type("x\x1b[1;1Ry");
  EXPECT_EQ(probe.Keys(), "xy");
  EXPECT_EQ(probe.codec.charset(), CallerCharset::kCp437);
  // Only one answer is taken out: after it, the same bytes are keys.
  probe.Type("\x1b[1;1R");
  EXPECT_EQ(probe.Keys(), "\x1b[1;1R");
}

TEST(CharsetProbe, AnAnswerBegunAtTheTimeoutIsTakenOutWhenItEnds) {
  Probe probe;
  probe.Type("\x1b[12;");
  probe.At(CharsetCodec::kProbeTimeout);
  EXPECT_EQ(probe.codec.charset(), CallerCharset::kCp437);
  probe.Type("1Rz");
  EXPECT_EQ(probe.Keys(), "z");
}

TEST(CharsetProbe, AfterTheLateWindowAnEscapeWaitsNoLonger) {
  Probe probe;
  probe.At(CharsetCodec::kProbeTimeout);
  probe.Type("\x1b");
  EXPECT_EQ(probe.Keys(), "");  // it may begin the late answer
  EXPECT_EQ(probe.codec.Deadline(kStart), kStart + CharsetCodec::kLateReplyWindow);
  EXPECT_TRUE(probe.At(CharsetCodec::kLateReplyWindow));
  EXPECT_EQ(probe.Keys(), "\x1b");
  EXPECT_EQ(probe.codec.Deadline(kStart), kNever);
  probe.Type("\x1b[1;1R");
  EXPECT_EQ(probe.Keys(), "\x1b[1;1R");
}

TEST(CharsetProbe, KeysTypedDuringTheProbeAreKeptInOrder) {
  struct Case {
    const char* name;
    std::string answer;
    std::string keys;
  };
  // Letters, an Esc alone, an arrow key and é as UTF-8 before the answer,
  // and more after it.
  const std::string typed = "ab\x1b\x1b[A\xC3\xA9";
  for (const Case& c : {
           Case{"UTF-8", "\x1b[1;1R",
                "ab\x1b\x1b[A\x82"
                "cd"},
           Case{"CP437", "\x1b[24;4R",
                "ab\x1b\x1b[A\xC3\xA9"
                "cd"},
       }) {
    Probe probe;
    probe.Type(typed);
    EXPECT_EQ(probe.Keys(), "") << c.name;
    probe.Type(c.answer + "cd");
    EXPECT_EQ(probe.Keys(), c.keys) << c.name;
  }
  // Typed and never answered: the keys come at the timeout.
  Probe probe;
  probe.Type(typed);
  probe.At(CharsetCodec::kProbeTimeout);
  EXPECT_EQ(probe.Keys(), typed);
}

TEST(CharsetProbe, ACallerTypingAheadWithoutEndEndsTheProbe) {
  Probe probe;
  probe.Type(std::string(CharsetCodec::kMaxTypedAhead, 'k'));
  EXPECT_EQ(probe.codec.charset(), CallerCharset::kCp437);
  EXPECT_EQ(probe.Keys().size(), CharsetCodec::kMaxTypedAhead);
}

TEST(CharsetProbe, FixedCharacterSetsSendNoProbe) {
  for (const CallerCharset charset : {CallerCharset::kCp437, CallerCharset::kUtf8}) {
    Probe probe(charset);
    EXPECT_EQ(probe.Wire(), "");
    EXPECT_FALSE(probe.codec.Holding());
    EXPECT_EQ(probe.codec.Deadline(kStart), kNever);
    probe.Type("\x1b[1;1R");
    EXPECT_EQ(probe.Keys(), "\x1b[1;1R");
  }
}

TEST(CharsetCodec, LineErrorsPassAndEndABegunCharacter) {
  Probe probe(CallerCharset::kUtf8);
  probe.Type("\xC3");
  probe.codec.Decode(ReceivedByte{0x41, kLineParityError}, probe.up, probe.wire);
  probe.Type("\xC3\xA9");
  EXPECT_EQ(probe.up, (std::vector<ReceivedByte>{{'?', 0}, {0x41, kLineParityError}, {0x82, 0}}));
}

}  // namespace
}  // namespace platform
