#include "platform/host/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

using Keys = std::vector<std::string>;

std::string Ext(int scan_code) {
  return std::string{'\0', static_cast<char>(scan_code)};
}

std::string Key(char c) {
  return std::string(1, c);
}

const std::string kEsc = "\x1b";

// Everything fed at once, then time moves past the Esc timeout.
Keys Decode(const std::string& bytes) {
  KeyDecoder decoder;
  Keys keys;
  decoder.Feed(bytes, 0, keys);
  decoder.Expire(KeyDecoder::kEscapeTimeout, keys);
  EXPECT_FALSE(decoder.Pending()) << "after " << testing::PrintToString(bytes);
  return keys;
}

struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
};

void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.name << ": " << testing::PrintToString(c.bytes);
}

TEST(KeyDecoder, OrdinaryBytes) {
  Check({
      {"letter", "a", {"a"}},
      {"capital", "Z", {"Z"}},
      {"blank", " ", {" "}},
      {"tilde", "~", {"~"}},
      {"several", "ab1", {"a", "b", "1"}},
      {"Enter", "\r", {Key(13)}},
      {"line feed stays itself", "\n", {Key(10)}},
      {"DEL is Backspace", "\x7f", {Key(8)}},
      {"^H is Backspace", "\x08", {Key(8)}},
      {"Tab", "\t", {Key(9)}},
      {"Ctrl-A", "\x01", {Key(1)}},
      {"Ctrl-C is a key, not a signal", "\x03", {Key(3)}},
      {"Ctrl-@ as the BIOS gives it", std::string(1, '\0'), {Ext(3)}},
  });
}

TEST(KeyDecoder, Xterm) {
  Check({
      {"F1", "\x1bOP", {Ext(59)}},
      {"F2", "\x1bOQ", {Ext(60)}},
      {"F3", "\x1bOR", {Ext(61)}},
      {"F4", "\x1bOS", {Ext(62)}},
      {"F5", "\x1b[15~", {Ext(63)}},
      {"F6", "\x1b[17~", {Ext(64)}},
      {"F7", "\x1b[18~", {Ext(65)}},
      {"F8", "\x1b[19~", {Ext(66)}},
      {"F9", "\x1b[20~", {Ext(67)}},
      {"F10", "\x1b[21~", {Ext(68)}},
      {"F11", "\x1b[23~", {Ext(133)}},
      {"F12", "\x1b[24~", {Ext(134)}},
      {"Up", "\x1b[A", {Ext(72)}},
      {"Down", "\x1b[B", {Ext(80)}},
      {"Right", "\x1b[C", {Ext(77)}},
      {"Left", "\x1b[D", {Ext(75)}},
      {"Home", "\x1b[H", {Ext(71)}},
      {"End", "\x1b[F", {Ext(79)}},
      {"Up, application mode", "\x1bOA", {Ext(72)}},
      {"Down, application mode", "\x1bOB", {Ext(80)}},
      {"Right, application mode", "\x1bOC", {Ext(77)}},
      {"Left, application mode", "\x1bOD", {Ext(75)}},
      {"Home, application mode", "\x1bOH", {Ext(71)}},
      {"End, application mode", "\x1bOF", {Ext(79)}},
      {"Ins", "\x1b[2~", {Ext(82)}},
      {"Del", "\x1b[3~", {Ext(83)}},
      {"PgUp", "\x1b[5~", {Ext(73)}},
      {"PgDn", "\x1b[6~", {Ext(81)}},
      {"Shift-Tab", "\x1b[Z", {Ext(15)}},
      {"keys back to back", "\x1bOP\x1b[Ax", {Ext(59), Ext(72), "x"}},
  });
}

TEST(KeyDecoder, XtermModifiers) {
  Check({
      {"Shift-F1", "\x1b[1;2P", {Ext(84)}},
      {"Alt-F1", "\x1b[1;3P", {Ext(104)}},
      {"Ctrl-F1", "\x1b[1;5P", {Ext(94)}},
      {"Ctrl-F4", "\x1b[1;5S", {Ext(97)}},
      {"Shift-F8", "\x1b[19;2~", {Ext(91)}},
      {"Ctrl-F5", "\x1b[15;5~", {Ext(98)}},
      {"Alt-F10", "\x1b[21;3~", {Ext(113)}},
      {"Ctrl-F12", "\x1b[24;5~", {Ext(138)}},
      {"Shift-Up is Up", "\x1b[1;2A", {Ext(72)}},
      {"Ctrl-Up", "\x1b[1;5A", {Ext(141)}},
      {"Ctrl-Down", "\x1b[1;5B", {Ext(145)}},
      {"Ctrl-Right", "\x1b[1;5C", {Ext(116)}},
      {"Ctrl-Left", "\x1b[1;5D", {Ext(115)}},
      {"Alt-Left", "\x1b[1;3D", {Ext(155)}},
      {"Ctrl-Home", "\x1b[1;5H", {Ext(119)}},
      {"Ctrl-End", "\x1b[1;5F", {Ext(117)}},
      {"Ctrl-PgUp", "\x1b[5;5~", {Ext(132)}},
      {"Ctrl-PgDn", "\x1b[6;5~", {Ext(118)}},
      {"Alt-Del", "\x1b[3;3~", {Ext(163)}},
      {"Ctrl-Alt-Del: Alt wins", "\x1b[3;7~", {Ext(163)}},
      {"Meta as Alt", "\x1b[1;9A", {Ext(152)}},
      {"modifyOtherKeys Alt-X", "\x1b[27;3;120~", {Ext(45)}},
      {"modifyOtherKeys Ctrl-A", "\x1b[27;5;97~", {Key(1)}},
      {"modifyOtherKeys Shift-A", "\x1b[27;2;65~", {"A"}},
      {"CSI u Alt-X", "\x1b[120;3u", {Ext(45)}},
      {"CSI u Alt-N", "\x1b[110;3u", {Ext(49)}},
      {"CSI u Alt-Shift-N", "\x1b[78;4u", {Ext(49)}},
      {"CSI u Ctrl-A", "\x1b[97;5u", {Key(1)}},
      {"CSI u Esc", "\x1b[27u", {Key(27)}},
      {"CSI u Backspace", "\x1b[127u", {Key(8)}},
      {"CSI u e acute", "\x1b[233u", {Key('\x82')}},
      {"CSI u event sub-parameter", "\x1b[120;3:1u", {Ext(45)}},
  });
}

TEST(KeyDecoder, LinuxConsole) {
  Check({
      {"F1", "\x1b[[A", {Ext(59)}},
      {"F2", "\x1b[[B", {Ext(60)}},
      {"F3", "\x1b[[C", {Ext(61)}},
      {"F4", "\x1b[[D", {Ext(62)}},
      {"F5", "\x1b[[E", {Ext(63)}},
      {"F6", "\x1b[17~", {Ext(64)}},
      {"F10", "\x1b[21~", {Ext(68)}},
      {"Home", "\x1b[1~", {Ext(71)}},
      {"Ins", "\x1b[2~", {Ext(82)}},
      {"Del", "\x1b[3~", {Ext(83)}},
      {"End", "\x1b[4~", {Ext(79)}},
      {"PgUp", "\x1b[5~", {Ext(73)}},
      {"PgDn", "\x1b[6~", {Ext(81)}},
      {"Up", "\x1b[A", {Ext(72)}},
      {"Backspace", "\x7f", {Key(8)}},
      {"Alt-X as 8-bit meta", "\xf8", {Ext(45)}},
      {"Alt-X as ESC prefix", "\x1bx", {Ext(45)}},
      {"keypad 5 has no key", "\x1b[G", {}},
  });
}

TEST(KeyDecoder, TmuxAndScreen) {
  Check({
      {"F1", "\x1bOP", {Ext(59)}},
      {"F4", "\x1bOS", {Ext(62)}},
      {"F5", "\x1b[15~", {Ext(63)}},
      {"F10", "\x1b[21~", {Ext(68)}},
      {"Home", "\x1b[1~", {Ext(71)}},
      {"End", "\x1b[4~", {Ext(79)}},
      {"Up, keypad transmit", "\x1bOA", {Ext(72)}},
      {"Ctrl-Left with xterm-keys", "\x1b[1;5D", {Ext(115)}},
      {"Alt-X", "\x1bx", {Ext(45)}},
      {"Alt-N", "\x1bn", {Ext(49)}},
  });
}

TEST(KeyDecoder, Rxvt) {
  Check({
      {"F1", "\x1b[11~", {Ext(59)}},
      {"F2", "\x1b[12~", {Ext(60)}},
      {"F3", "\x1b[13~", {Ext(61)}},
      {"F4", "\x1b[14~", {Ext(62)}},
      {"F5", "\x1b[15~", {Ext(63)}},
      {"Home", "\x1b[7~", {Ext(71)}},
      {"End", "\x1b[8~", {Ext(79)}},
      {"Ctrl-F1", "\x1b[11^", {Ext(94)}},
      {"Shift-Ins", "\x1b[2$", {Ext(82)}},
      {"Ctrl-Del", "\x1b[3^", {Ext(147)}},
      {"Ctrl-Shift-Home", "\x1b[7@", {Ext(119)}},
      {"Shift-Up", "\x1b[a", {Ext(72)}},
      {"Ctrl-Up", "\x1bOa", {Ext(141)}},
      {"Ctrl-Right", "\x1bOc", {Ext(116)}},
      {"Shift-Ins then a key", "\x1b[2$q", {Ext(82), "q"}},
  });
}

TEST(KeyDecoder, Ss3Forms) {
  Check({
      {"old modifier form Ctrl-F1", "\x1bO5P", {Ext(94)}},
      {"old modifier form Shift-Up", "\x1bO2A", {Ext(72)}},
      {"one-based modifier form", "\x1bO1;3P", {Ext(104)}},
      {"keypad Enter", "\x1bOM", {Key(13)}},
      {"keypad 0", "\x1bOp", {"0"}},
      {"keypad 9", "\x1bOy", {"9"}},
      {"keypad plus", "\x1bOk", {"+"}},
      {"keypad minus", "\x1bOm", {"-"}},
      {"keypad star", "\x1bOj", {"*"}},
      {"keypad slash", "\x1bOo", {"/"}},
      {"keypad dot", "\x1bOn", {"."}},
  });
}

TEST(KeyDecoder, AltWithEscPrefix) {
  Check({
      {"Alt-X", "\x1bx", {Ext(45)}},
      {"Alt-Shift-X is Alt-X", "\x1bX", {Ext(45)}},
      {"Alt-N", "\x1bn", {Ext(49)}},
      {"Alt-A",
       "\x1b"
       "a",
       {Ext(30)}},
      {"Alt-Z", "\x1bz", {Ext(44)}},
      {"Alt-Q", "\x1bq", {Ext(16)}},
      {"Alt-M", "\x1bm", {Ext(50)}},
      {"Alt-1",
       "\x1b"
       "1",
       {Ext(120)}},
      {"Alt-0",
       "\x1b"
       "0",
       {Ext(129)}},
      {"Alt-minus", "\x1b-", {Ext(130)}},
      {"Alt-equals", "\x1b=", {Ext(131)}},
      {"Alt-Backspace", "\x1b\x7f", {Ext(14)}},
      {"Alt-Enter", "\x1b\r", {Ext(28)}},
      {"Alt-comma", "\x1b,", {Ext(51)}},
      {"Alt-Tab", "\x1b\t", {Ext(165)}},
      {"Alt-Space has no code: Esc and blank", "\x1b ", {Key(27), " "}},
      {"Alt-Ctrl-A: Esc and Ctrl-A", "\x1b\x01", {Key(27), Key(1)}},
      {"Alt with a UTF-8 letter: Esc and the letter", "\x1b\xc3\xa9", {Key(27), Key('\x82')}},
      {"Esc Esc", "\x1b\x1b", {Key(27), Key(27)}},
      {"Esc then Up", "\x1b\x1b[A", {Key(27), Ext(72)}},
      {"ESC [ alone is Alt-[", "\x1b[", {Ext(26)}},
      {"ESC O alone is Alt-O", "\x1bO", {Ext(24)}},
  });
}

TEST(KeyDecoder, EightBitMeta) {
  Check({
      {"Alt-X", "\xf8", {Ext(45)}},
      {"Alt-Shift-X",
       "\xd8"
       "a",
       {Ext(45), "a"}},
      {"Alt-Z", "\xfa", {Ext(44)}},
      {"Alt-N, a UTF-8 lead byte left alone", "\xee", {Ext(49)}},
      {"Alt-N followed by a key",
       "\xee"
       "a",
       {Ext(49), "a"}},
      {"Alt-1, a stray continuation byte", "\xb1", {Ext(120)}},
      {"no Alt code: dropped", "\xa0", {}},
  });
}

TEST(KeyDecoder, Utf8Text) {
  Check({
      {"e acute", "\xc3\xa9", {Key('\x82')}},
      {"C cedilla", "\xc3\x87", {Key('\x80')}},
      {"one half", "\xc2\xbd", {Key('\xab')}},
      {"light shade", "\xe2\x96\x91", {Key('\xb0')}},
      {"no-break space", "\xc2\xa0", {Key('\xff')}},
      {"beta finds the sharp s", "\xce\xb2", {Key('\xe1')}},
      {"euro: no glyph", "\xe2\x82\xac", {}},
      {"emoji: no glyph", "\xf0\x9f\x98\x80", {}},
      {"smiley is the symbol of a control byte", "\xe2\x98\xba", {}},
      {"text around", "a\xc3\xa9z", {"a", Key('\x82'), "z"}},
      {"cut short by ASCII",
       "\xe2\x96"
       "a",
       {Ext(48), "a"}},
      {"surrogate", "\xed\xa0\x80", {Ext(50)}},
  });
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  const std::vector<std::string> sequences = {
      "\x1b[99~",                   // no such key
      "\x1b[?1;2c",                 // device attributes report
      "\x1b[12;40R",                // cursor position report, not F3
      "\x1b[<0;10;5M",              // SGR mouse report
      "\x1b[I",                     // focus in
      "\x1b[O",                     // focus out
      "\x1b[200~",                  // bracketed paste start
      "\x1b[1;99A",                 // impossible modifier
      "\x1b[1;0A",                  // modifier 0
      "\x1b[2;5A",                  // first number not 1
      "\x1b[ q",                    // intermediate byte
      "\x1b[[Z",                    // not a Linux function key
      "\x1bOZ",                     // no such SS3 key
      "\x1b[1;2;3;4;5;6;7;8;9~",    // too many numbers
      "\x1b[57399u",                // a code point with no glyph
      "\x1b[27;3;1~",               // Alt with a control byte
      "\x1b[9999999999999999999~",  // saturating number
  };
  for (const std::string& s : sequences)
    EXPECT_EQ(Decode(s + "z"), Keys{"z"}) << testing::PrintToString(s);
}

TEST(KeyDecoder, ControlByteInsideASequenceEndsIt) {
  Check({
      {"Enter", "\x1b[1;\r", {Key(13)}},
      {"Esc starts a new one", "\x1b[\x1bOP", {Ext(59)}},
      {"DEL", "\x1bO\x7f", {Key(8)}},
      {"8-bit byte", "\x1b[1\xf8", {Ext(45)}},
  });
}

TEST(KeyDecoder, OverlongSequenceIsSwallowed) {
  EXPECT_EQ(Decode("\x1b[" + std::string(1000, '1') + "~q"), Keys{"q"});
  EXPECT_EQ(Decode("\x1b[" + std::string(KeyDecoder::kMaxSequence, ';') + "Aq"), Keys{"q"});
  // Cut off by the timeout: nothing of it becomes a key.
  EXPECT_EQ(Decode("\x1b[" + std::string(100, '1')), Keys{});
}

TEST(KeyDecoder, LoneEscIsDecidedByTheDeadline) {
  KeyDecoder decoder;
  Keys keys;
  EXPECT_EQ(decoder.Deadline(), kNever);
  decoder.Feed(kEsc, 1000, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.Deadline(), 1000 + KeyDecoder::kEscapeTimeout);
  decoder.Expire(1000 + KeyDecoder::kEscapeTimeout - 1, keys);
  EXPECT_TRUE(keys.empty());
  decoder.Expire(1000 + KeyDecoder::kEscapeTimeout, keys);
  EXPECT_EQ(keys, Keys{Key(27)});
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(decoder.Deadline(), kNever);
}

TEST(KeyDecoder, SequenceSplitWithinTheTimeoutIsOneKey) {
  KeyDecoder decoder;
  Keys keys;
  decoder.Feed("\x1b", 0, keys);
  decoder.Feed("[1;", 90000, keys);
  // The deadline runs from the last byte.
  EXPECT_EQ(decoder.Deadline(), 90000 + KeyDecoder::kEscapeTimeout);
  decoder.Feed("5A", 180000, keys);
  EXPECT_EQ(keys, Keys{Ext(141)});
}

TEST(KeyDecoder, BytesAfterTheTimeoutAreNewKeys) {
  KeyDecoder decoder;
  Keys keys;
  decoder.Feed("\x1b", 0, keys);
  decoder.Feed("[A", KeyDecoder::kEscapeTimeout, keys);
  EXPECT_EQ(keys, (Keys{Key(27), "[", "A"}));
}

TEST(KeyDecoder, EscFollowedByTypingWithinTheTimeoutIsAlt) {
  KeyDecoder decoder;
  Keys keys;
  decoder.Feed("\x1b", 0, keys);
  decoder.Feed("x", KeyDecoder::kEscapeTimeout - 1, keys);
  EXPECT_EQ(keys, Keys{Ext(45)});
}

TEST(KeyDecoder, TimeoutIsAParameter) {
  KeyDecoder decoder(5);
  Keys keys;
  decoder.Feed("\x1b", 10, keys);
  EXPECT_EQ(decoder.Deadline(), 15);
  decoder.Expire(15, keys);
  EXPECT_EQ(keys, Keys{Key(27)});
}

TEST(KeyDecoder, SurvivesAnyBytes) {
  std::mt19937 random(437);
  KeyDecoder decoder;
  Keys keys;
  int64_t now = 0;
  size_t fed = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string chunk(random() % 40, '\0');
    for (char& c : chunk) {
      // Mostly the bytes sequences are made of, so the parser gets deep.
      const uint32_t r = random();
      c = r % 3 == 0 ? "\x1b[O;0123456789~ABCDPu$^@\x7f"[r % 27] : static_cast<char>(r >> 8);
    }
    fed += chunk.size();
    now += random() % (2 * KeyDecoder::kEscapeTimeout);
    decoder.Feed(chunk, now, keys);
    if (decoder.Pending()) {
      EXPECT_GE(decoder.Deadline(), now);
    }
  }
  decoder.Expire(kNever - 1, keys);
  EXPECT_FALSE(decoder.Pending());
  // A byte yields at most one key, ESC and a non-Alt byte two together.
  EXPECT_LE(keys.size(), fed);
  for (const std::string& key : keys) {
    const bool ordinary = key.size() == 1;
    const bool extended = key.size() == 2 && key[0] == '\0' && key[1] != '\0';
    EXPECT_TRUE(ordinary || extended) << testing::PrintToString(key);
  }
  keys.clear();
  decoder.Feed("a\x1bOP", kNever - 1, keys);
  EXPECT_EQ(keys, (Keys{"a", Ext(59)}));
}

}  // namespace
}  // namespace platform
