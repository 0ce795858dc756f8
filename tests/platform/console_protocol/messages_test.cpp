#include "platform/console_protocol/messages.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace platform::console_protocol {
namespace {

std::vector<Message> Samples() {
  ScreenImage image;
  image.cells[0][0] = {0xDB, 0x1E};
  image.cells[24][79] = {'z', 0x8F};
  image.cursor_row = 24;
  image.cursor_col = 79;
  ScreenDiff diff;
  diff.cursor_row = 3;
  diff.cursor_col = 4;
  diff.runs.push_back({2, 70, std::vector<Cell>(10, Cell{0x1B, 0x70})});
  DoorStatus status;
  status.activity = Activity::kRinging;
  status.node = 7;
  status.minutes_left = 42;
  status.since = 1798000000;
  status.viewers = 2;
  status.program = "BELLHOP";
  status.caller = "JOHN \x1B[2J DOE";
  status.bbs_kind = "PCBoard 14";
  status.reason = "need help";
  return {DoorHello{kVersion, 4242, 7, "BELLHOP"},
          Refused{"no"},
          ScreenMessage{image},
          DiffMessage{diff},
          Beep{},
          status,
          ViewerHello{kVersion, Mode::kMonitor},
          Input{std::string("\x1b[21~x\0", 7)},
          Key{std::string("\0\x44", 2)}};
}

TEST(ConsoleMessages, EveryMessageComesBackInAnyPieces) {
  std::string stream;
  for (const Message& m : Samples())
    Encode(m, stream);
  for (size_t piece : {size_t{1}, size_t{3}, size_t{1000}, stream.size()}) {
    MessageDecoder decoder;
    std::vector<Message> got;
    for (size_t at = 0; at < stream.size(); at += piece) {
      decoder.Feed(std::string_view(stream).substr(at, piece));
      while (auto m = decoder.Next())
        got.push_back(std::move(*m));
    }
    EXPECT_FALSE(decoder.Failed()) << decoder.Error();
    EXPECT_EQ(got, Samples()) << "pieces of " << piece;
  }
}

// The bytes on the wire as docs/console-protocol.md gives them: what a peer
// of another build reads. A change made to the encoder and the decoder
// together passes the test above; here it shows.
TEST(ConsoleMessages, EachMessageIsEncodedAsDocumented) {
  using namespace std::string_literals;
  ScreenDiff diff;
  diff.cursor_row = 3;
  diff.cursor_col = 4;
  diff.runs.push_back({2, 70, {Cell{'A', 0x1E}, Cell{0xDB, 0x8F}}});
  DoorStatus status;
  status.activity = Activity::kRinging;
  status.node = 7;
  status.minutes_left = -1;
  status.since = 0x0102030405060708;
  status.viewers = 2;
  status.program = "BELLHOP";
  status.caller = "J";
  status.reason = "hi";
  const struct {
    const char* name;
    Message message;
    std::string wire;  // length (32 bits), type, body
  } cases[] = {
      {"door-hello", DoorHello{1, 0x01020304, 7, "BELLHOP"},
       "\x12\0\0\0\x01"
       "\x01\0\x04\x03\x02\x01\x07\0\x07\0"
       "BELLHOP"s},
      {"refused", Refused{"no"}, "\x05\0\0\0\x02\x02\0no"s},
      {"diff", DiffMessage{diff},
       "\x0c\0\0\0\x04\x03\x04\x01\0\x02\x46\x02"
       "A\x1e\xdb\x8f"s},
      {"beep", Beep{}, "\x01\0\0\0\x05"s},
      {"state", status,
       "\x24\0\0\0\x06\x02\x07\0\xff\xff\xff\xff\x08\x07\x06\x05\x04\x03\x02\x01\x02\0"
       "\x07\0"
       "BELLHOP"
       "\x01\0"
       "J"
       "\0\0\x02\0"
       "hi"s},
      {"viewer-hello", ViewerHello{1, Mode::kMonitor}, "\x04\0\0\0\x10\x01\0\x02"s},
      {"input", Input{"\x1b[A"}, "\x04\0\0\0\x11\x1b[A"s},
      {"key", Key{"\0\x3b"s}, "\x03\0\0\0\x12\0\x3b"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string wire;
    Encode(c.message, wire);
    EXPECT_EQ(wire, c.wire);
    MessageDecoder decoder;
    decoder.Feed(c.wire);
    const std::optional<Message> decoded = decoder.Next();
    ASSERT_TRUE(decoded) << decoder.Error();
    EXPECT_EQ(*decoded, c.message);
  }
}

TEST(ConsoleMessages, UnknownTypesAndAddedFieldsAreSkipped) {
  std::string stream("\x03\0\0\0\x63xy", 7);  // type 99, two bytes
  Encode(Beep{}, stream);
  std::string hello;
  Encode(ViewerHello{kVersion, Mode::kQuery}, hello);
  hello[0] = static_cast<char>(hello[0] + 2);  // two bytes a later version adds
  hello += "++";
  stream += hello;
  MessageDecoder decoder;
  decoder.Feed(stream);
  auto first = decoder.Next();
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::holds_alternative<Beep>(*first));
  auto second = decoder.Next();
  ASSERT_TRUE(second);
  EXPECT_EQ(std::get<ViewerHello>(*second).mode, Mode::kQuery);
  EXPECT_FALSE(decoder.Next());
  EXPECT_FALSE(decoder.Failed());
}

TEST(ConsoleMessages, MalformedStreamsStopTheDecoder) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  auto framed = [](uint8_t type, std::string body) {
    const auto length = static_cast<uint32_t>(body.size() + 1);
    std::string out;
    for (int i = 0; i < 4; ++i)
      out += static_cast<char>((length >> (8 * i)) & 0xFF);
    out += static_cast<char>(type);
    return out + body;
  };
  const Case cases[] = {
      {"zero length", std::string(4, '\0')},
      {"huge length", std::string("\xFF\xFF\xFF\x7F", 4)},
      {"short hello", framed(1, "\x01")},
      {"screen size", framed(3, std::string("\x18\x50\0\0", 4) + std::string(4000, 'a'))},
      {"diff off row", framed(4, std::string("\0\0\x01\0\x4F\x02", 6) + "abcd")},
      {"diff no run", framed(4, std::string("\0\0\x01\0\x01\x00\x00", 7))},
      {"text past body", framed(2, "\x10\0abc")},
      {"bad activity", framed(6, std::string(19, '\x09'))},
      {"bad mode", framed(16, std::string("\x01\0\x09", 3))},
      {"long key", framed(18, "abc")},
      {"empty key", framed(18, "")},
  };
  for (const Case& c : cases) {
    MessageDecoder decoder;
    decoder.Feed(c.bytes);
    EXPECT_FALSE(decoder.Next()) << c.name;
    EXPECT_TRUE(decoder.Failed()) << c.name;
    // Nothing more comes out once it failed.
    std::string more;
    Encode(Beep{}, more);
    decoder.Feed(more);
    EXPECT_FALSE(decoder.Next()) << c.name;
  }
}

TEST(ConsoleMessages, LongTextsAreCutWhenEncoded) {
  DoorStatus status;
  status.caller = std::string(5000, 'x');
  std::string stream;
  Encode(status, stream);
  MessageDecoder decoder;
  decoder.Feed(stream);
  auto m = decoder.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<DoorStatus>(*m).caller.size(), kMaxText);
}

}  // namespace
}  // namespace platform::console_protocol
