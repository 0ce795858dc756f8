/*
 * Feeds byte sequences to the Telnet decoder and checks the two streams it produces: data for the
 * door and replies for the caller. A Telnet object remembers unfinished sequences and the state of
 * each option between calls, so most cases start with a fresh one. Where the offers in the
 * greeting matter, Greeting is called before decoding, because a caller's DO then counts as
 * acceptance. Encoding is static and needs no such state.
 */
#include "platform/host/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Taking ints allows values above 127 without casts, and push_back keeps zero bytes, at which a
// string built from a plain literal would stop.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values)
    s.push_back(static_cast<char>(v));
  return s;
}

// These are ints so that they can stand in a Bytes list next to plain option numbers.
constexpr int IAC = kTelnetIac;
constexpr int WILL = kTelnetWill;
constexpr int WONT = kTelnetWont;
constexpr int DO = kTelnetDo;
constexpr int DONT = kTelnetDont;
constexpr int SB = kTelnetSb;
constexpr int SE = kTelnetSe;

// The two outputs are kept apart because they go opposite ways: a reply that ended up in the data
// would look like typing.
struct Decoded {
  std::string data;
  std::string replies;
};

// The decoder comes by reference, so a sequence cut off at the end of one call is continued by the
// next call on the same object.
Decoded Decode(Telnet& telnet, const std::string& in) {
  Decoded out;
  telnet.Decode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out.data, out.replies);
  return out;
}

TEST(Telnet, GreetingOffersEchoAndSuppressGoAheadOnce) {
  Telnet telnet;
  EXPECT_EQ(telnet.Greeting(), Bytes({IAC, WILL, 1, IAC, WILL, 3}));
  // The second call returns nothing, so asking again cannot repeat the offers.
  EXPECT_EQ(telnet.Greeting(), "");
}

TEST(Telnet, DataCommandsAndSubnegotiationAreSeparated) {
  struct Case {
    const char* name;
    std::string in;
    std::string data;
  };
  // In the case with 255 inside a subnegotiation, the doubled 255 is content and does not end it;
  // the 0 after it is swallowed too, and data resumes after IAC SE.
  for (const Case& c : {
           Case{"plain", "hello", "hello"},
           Case{"doubled 255", Bytes({'a', IAC, IAC, 'b'}), Bytes({'a', 255, 'b'})},
           Case{"commands", Bytes({'a', IAC, kTelnetNop, 'b', IAC, 249, IAC, 244, 'c'}), "abc"},
           Case{"stray SE", Bytes({IAC, SE, 'x'}), "x"},
           Case{"subnegotiation", Bytes({'a', IAC, SB, 24, 0, 'V', 'T', IAC, SE, 'b'}), "ab"},
           Case{"255 inside subnegotiation", Bytes({IAC, SB, 31, IAC, IAC, 0, IAC, SE, 'z'}), "z"},
           // Line ends are the next step's.
           Case{"CR LF and CR NUL as they came", Bytes({'y', '\r', '\n', 'n', '\r', 0}),
                Bytes({'y', '\r', '\n', 'n', '\r', 0})},
           Case{"a command between CR and LF", Bytes({'\r', IAC, kTelnetNop, '\n'}), "\r\n"},
           Case{"NUL alone", Bytes({0, 'a'}), Bytes({0, 'a'})},
           Case{"every other byte", Bytes({1, 127, 128, 200, 254}), Bytes({1, 127, 128, 200, 254})},
       }) {
    Telnet telnet;
    EXPECT_EQ(Decode(telnet, c.in).data, c.data) << c.name;
  }
}

TEST(Telnet, StateCarriesAcrossReads) {
  const std::string in = Bytes({'a', IAC, IAC, 'b', IAC, DO, 0, IAC, SB, 1, 2, IAC, SE, '\r', 0});
  // Split at every place: the same data and answers come out.
  Telnet whole;
  const Decoded expected = Decode(whole, in);
  EXPECT_EQ(expected.data, Bytes({'a', 255, 'b', '\r', 0}));
  // The 15 bytes give 16 cuts, including an empty first or second part. A cut at 2 separates the
  // two halves of a doubled 255, and one at 6 separates DO from its option.
  for (size_t cut = 0; cut <= in.size(); ++cut) {
    Telnet telnet;
    Decoded first = Decode(telnet, in.substr(0, cut));
    const Decoded second = Decode(telnet, in.substr(cut));
    EXPECT_EQ(first.data + second.data, expected.data) << "cut at " << cut;
    // Joined, the replies must be the single WILL 0, whichever call completed the request.
    EXPECT_EQ(first.replies + second.replies, expected.replies) << "cut at " << cut;
  }
}

TEST(Telnet, Negotiation) {
  struct Case {
    const char* name;
    std::string in;
    std::string replies;
  };
  for (const Case& c : {
           // Answers to the door's own offers need no reply.
           Case{"DO ECHO after our WILL", Bytes({IAC, DO, 1, IAC, DO, 3}), ""},
           Case{"DONT ECHO after our WILL", Bytes({IAC, DONT, 1}), ""},
           Case{"DO BINARY", Bytes({IAC, DO, 0}), Bytes({IAC, WILL, 0})},
           Case{"WILL BINARY", Bytes({IAC, WILL, 0}), Bytes({IAC, DO, 0})},
           Case{"WILL SGA", Bytes({IAC, WILL, 3}), Bytes({IAC, DO, 3})},
           // The client must not echo as well.
           Case{"WILL ECHO", Bytes({IAC, WILL, 1}), Bytes({IAC, DONT, 1})},
           Case{"DO terminal type", Bytes({IAC, DO, 24}), Bytes({IAC, WONT, 24})},
           Case{"WILL window size", Bytes({IAC, WILL, 31}), Bytes({IAC, DONT, 31})},
           // Nothing that changes nothing is answered.
           Case{"WONT unknown", Bytes({IAC, WONT, 24}), ""},
           Case{"DONT unknown", Bytes({IAC, DONT, 24}), ""},
           Case{"BINARY twice", Bytes({IAC, DO, 0, IAC, DO, 0, IAC, WILL, 0, IAC, WILL, 0}),
                Bytes({IAC, WILL, 0, IAC, DO, 0})},
           Case{"BINARY on and off", Bytes({IAC, DO, 0, IAC, DONT, 0, IAC, DONT, 0}),
                Bytes({IAC, WILL, 0, IAC, WONT, 0})},
           Case{"remote BINARY off", Bytes({IAC, WILL, 0, IAC, WONT, 0, IAC, WONT, 0}),
                Bytes({IAC, DO, 0, IAC, DONT, 0})},
           Case{"ECHO back on after DONT", Bytes({IAC, DONT, 1, IAC, DO, 1}),
                Bytes({IAC, WILL, 1})},
           // A refusal is a change of state; asking again changes nothing.
           Case{"DO terminal type again and again",
                Bytes({IAC, DO, 24, IAC, DO, 24, IAC, DONT, 24, IAC, DO, 24}),
                Bytes({IAC, WONT, 24})},
           Case{"WILL window size again and again",
                Bytes({IAC, WILL, 31, IAC, WILL, 31, IAC, WONT, 31, IAC, WILL, 31}),
                Bytes({IAC, DONT, 31})},
           Case{"WILL ECHO again", Bytes({IAC, WILL, 1, IAC, WILL, 1}), Bytes({IAC, DONT, 1})},
       }) {
    Telnet telnet;
    // Options 1 and 3 now count as offered, which is why DO 1 draws no reply. In "BINARY on and
    // off", DO 0 draws WILL 0, the first DONT 0 draws WONT 0, and the second changes nothing and
    // gets no answer.
    telnet.Greeting();
    const Decoded out = Decode(telnet, c.in);
    EXPECT_EQ(out.replies, c.replies) << c.name;
    EXPECT_EQ(out.data, "") << c.name;
  }
}

TEST(Telnet, OptionStatesFollowTheNegotiation) {
  Telnet telnet;
  telnet.Greeting();
  EXPECT_FALSE(telnet.LocalEnabled(kTelnetEcho));  // offered, not yet accepted
  // DO 1 accepts the offered echo, DO 0 turns binary on for this side, and WILL 0 turns it on for
  // the caller's side.
  Decode(telnet, Bytes({IAC, DO, 1, IAC, DO, 0, IAC, WILL, 0}));
  EXPECT_TRUE(telnet.LocalEnabled(kTelnetEcho));
  EXPECT_TRUE(telnet.LocalEnabled(kTelnetBinary));
  EXPECT_TRUE(telnet.RemoteEnabled(kTelnetBinary));
  // Each direction has its own state, so echo being on locally says nothing about the remote side.
  EXPECT_FALSE(telnet.RemoteEnabled(kTelnetEcho));
}

TEST(Telnet, OverlongSubnegotiationIsAbandoned) {
  Telnet telnet;
  std::string in = Bytes({IAC, SB, 24});
  // The 100 bytes beyond the limit and the five of "after" give the upper bound of 105 on what may
  // come through as data.
  in.append(Telnet::kMaxSubnegotiation + 100, 'x');
  in += "after";
  const Decoded out = Decode(telnet, in);
  // What follows the abandoned part is data again.
  EXPECT_LE(out.data.size(), 100u + 5u);
  EXPECT_TRUE(out.data.ends_with("after"));
}

TEST(Telnet, OverlongSubnegotiationOfDoubled255IsAbandoned) {
  Telnet telnet;
  std::string in = Bytes({IAC, SB, 24});
  // There are more pairs than the limit has bytes, so it is exceeded even if a pair counts once.
  // Giving up between the halves of a pair must not leave an escape pending that would swallow the
  // "ok".
  for (size_t i = 0; i < Telnet::kMaxSubnegotiation + 10; ++i)
    in += Bytes({IAC, IAC});
  in += "ok";
  EXPECT_TRUE(Decode(telnet, in).data.ends_with("ok"));
}

TEST(Telnet, TruncatedSequencesWaitForTheirEnd) {
  for (const std::string& start : {Bytes({IAC}), Bytes({IAC, DO}), Bytes({IAC, SB}),
                                   Bytes({IAC, SB, 24, 1}), Bytes({IAC, SB, 24, IAC})}) {
    Telnet telnet;
    // None of the unfinished starts may leak bytes into the data, whichever point of the sequence
    // they stop at.
    EXPECT_EQ(Decode(telnet, start).data, "");
  }
  Telnet telnet;
  // Leaves the decoder inside a subnegotiation with an IAC already read, so the next call's first
  // byte is taken as a command.
  Decode(telnet, Bytes({IAC, SB, 24, IAC}));
  // A command where SE belongs ends the subnegotiation and counts.
  const Decoded out = Decode(telnet, Bytes({DO, 0, 'k'}));
  EXPECT_EQ(out.data, "k");
  // The held IAC joins the DO and 0 of the second call, so the request is answered as usual and
  // just the k is data.
  EXPECT_EQ(out.replies, Bytes({IAC, WILL, 0}));
}

TEST(Telnet, EncodeDoublesOnly255) {
  std::string out;
  for (int b = 0; b < 256; ++b)
    Telnet::EncodeByte(static_cast<uint8_t>(b), out);
  // 255 values take one byte each and the last takes two, which makes 257.
  ASSERT_EQ(out.size(), 257u);
  EXPECT_EQ(out.substr(0, 255), [] {
    std::string s;
    for (int b = 0; b < 255; ++b)
      s.push_back(static_cast<char>(b));
    return s;
  }());
  EXPECT_EQ(out.substr(255), Bytes({IAC, IAC}));
}

}  // namespace
}  // namespace platform
