/*
 * Tests the codecs that sit between a serial line's wire and the emulated port, alone and joined
 * in a chain. Input is fed one byte at a time; what comes up is compared as text, and replies
 * gather in a second string bound for the wire. In the chain test Telnet is nearest the wire and a
 * byte-doubling step is furthest from it, so the order of the steps shows in the result.
 */
#include "platform/host/line_codec.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/line_ends.h"
#include "platform/host/telnet.h"

namespace platform {
namespace {

std::string Values(const std::deque<ReceivedByte>& bytes) {
  std::string text;
  for (const ReceivedByte& byte : bytes)
    text.push_back(static_cast<char>(byte.value));
  return text;
}

// The replies are dropped here. The codec carries its state from one byte to the next, so each
// case needs a fresh one.
std::string Decode(LineCodec& codec, const std::string& in) {
  std::vector<ReceivedByte> up;
  std::string replies;
  for (const char c : in)
    codec.Decode(ReceivedByte{static_cast<uint8_t>(c), 0}, up, replies);
  return Values(std::deque<ReceivedByte>(up.begin(), up.end()));
}

TEST(LineEnds, EveryEnterIsOneCr) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Strings with a NUL give their length, as a plain literal would end there. In CR CR LF the
  // first CR stands alone and the second takes the LF with it.
  for (const Case& c : {
           Case{"CR", "a\rb", "a\rb"},
           Case{"CR LF", "a\r\nb", "a\rb"},
           Case{"CR NUL", std::string("a\r\0b", 4), "a\rb"},
           Case{"bare LF", "a\nb", "a\rb"},
           Case{"LF LF", "\n\n", "\r\r"},
           Case{"CR CR LF", "\r\r\n", "\r\r"},
           Case{"CR LF LF", "\r\n\n", "\r\r"},
           Case{"LF CR", "\n\r", "\r\r"},
           Case{"NUL alone", std::string("\0a", 2), std::string("\0a", 2)},
           Case{"CR LF NUL", std::string("\r\n\0", 3), std::string("\r\0", 2)},
       }) {
    LineEnds ends;
    EXPECT_EQ(Decode(ends, c.in), c.out) << c.name;
  }
}

TEST(LineEnds, AByteWithALineErrorPassesAndEndsThePendingCr) {
  LineEnds ends;
  std::vector<ReceivedByte> up;
  std::string replies;
  ends.Decode(ReceivedByte{'\r', 0}, up, replies);
  // The damaged LF does not complete a CR LF pair, so the clean LF after it counts as an Enter of
  // its own.
  ends.Decode(ReceivedByte{'\n', kLineParityError}, up, replies);
  ends.Decode(ReceivedByte{'\n', 0}, up, replies);
  EXPECT_EQ(up, (std::vector<ReceivedByte>{{'\r', 0}, {'\n', kLineParityError}, {'\r', 0}}));
}

// A step that shows where it sits: it doubles each byte on the way down and
// answers a '?' from the caller with "!" of its own.
class Doubler : public LineCodec {
 public:
  void Start(std::string& replies) override { replies += "hi"; }
  void Decode(const ReceivedByte& byte, std::vector<ReceivedByte>& up,
              std::string& replies) override {
    if (byte.value == '?') {
      replies += "!\xFF";
    } else {
      up.push_back(byte);
    }
  }
  bool Encodes() const override { return true; }
  void Encode(uint8_t byte, std::string& down) override {
    down.push_back(static_cast<char>(byte));
    down.push_back(static_cast<char>(byte));
  }
};

TEST(CodecChain, AnswersOfAStepPassTheStepsNearerTheWire) {
  CodecChain chain;
  chain.Add(std::make_unique<Telnet>());
  chain.Add(std::make_unique<LineEnds>());
  chain.Add(std::make_unique<Doubler>());
  std::string wire;
  chain.Start(wire);
  // Telnet's offers as they are, the doubler's greeting through telnet.
  EXPECT_EQ(wire, "\xFF\xFB\x01\xFF\xFB\x03hi");

  wire.clear();
  std::deque<ReceivedByte> up;
  // FF FD 18 is a telnet DO request; Telnet consumes it and answers FF FC 18, WONT for the same
  // option.
  for (const char c : std::string("a\r\n?\xFF\xFD\x18"))
    chain.Decode(ReceivedByte{static_cast<uint8_t>(c), 0}, up, wire);
  EXPECT_EQ(Values(up), "a\r");
  // The doubler's answer escaped by telnet, then telnet's own refusal.
  EXPECT_EQ(wire, "!\xFF\xFF\xFF\xFC\x18");

  wire.clear();
  chain.Encode(0xFF, wire);
  chain.Encode('b', wire);
  // 0xFF becomes two bytes in the doubler and four in Telnet. The literal is split because 'b' is
  // a hex digit and would extend the last escape.
  EXPECT_EQ(wire,
            "\xFF\xFF\xFF\xFF"
            "bb");
}

TEST(CodecChain, AnEmptyChainPassesEverything) {
  CodecChain chain;
  std::string wire;
  chain.Start(wire);
  EXPECT_EQ(wire, "");
  std::deque<ReceivedByte> up;
  chain.Decode(ReceivedByte{'\n', kLineFramingError}, up, wire);
  chain.Encode(0xFF, wire);
  EXPECT_EQ(up, (std::deque<ReceivedByte>{{'\n', kLineFramingError}}));
  EXPECT_EQ(wire, "\xFF");
  EXPECT_FALSE(chain.Holding());
  EXPECT_EQ(chain.Deadline(0), kNever);
}

}  // namespace
}  // namespace platform
