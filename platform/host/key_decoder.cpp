#include "platform/host/key_decoder.h"

#include <algorithm>
#include <optional>

#include "platform/host/cp437.h"

namespace platform {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDel = 0x7F;

std::string Ordinary(uint8_t byte) {
  return std::string(1, static_cast<char>(byte));
}

std::string Extended(uint8_t scan_code) {
  return std::string{'\0', static_cast<char>(scan_code)};
}

// The keys that have no character, with the scan codes the enhanced
// keyboard BIOS gives them alone and with Shift, Ctrl and Alt. Shift on a
// cursor key changes nothing, as on the PC.
struct ScanCodes {
  uint8_t plain, shift, ctrl, alt;
};

// clang-format off
//                             plain shift ctrl  alt
constexpr ScanCodes kF1       = { 59,  84,  94, 104};
constexpr ScanCodes kF2       = { 60,  85,  95, 105};
constexpr ScanCodes kF3       = { 61,  86,  96, 106};
constexpr ScanCodes kF4       = { 62,  87,  97, 107};
constexpr ScanCodes kF5       = { 63,  88,  98, 108};
constexpr ScanCodes kF6       = { 64,  89,  99, 109};
constexpr ScanCodes kF7       = { 65,  90, 100, 110};
constexpr ScanCodes kF8       = { 66,  91, 101, 111};
constexpr ScanCodes kF9       = { 67,  92, 102, 112};
constexpr ScanCodes kF10      = { 68,  93, 103, 113};
constexpr ScanCodes kF11      = {133, 135, 137, 139};
constexpr ScanCodes kF12      = {134, 136, 138, 140};
constexpr ScanCodes kUp       = { 72,  72, 141, 152};
constexpr ScanCodes kDown     = { 80,  80, 145, 160};
constexpr ScanCodes kLeft     = { 75,  75, 115, 155};
constexpr ScanCodes kRight    = { 77,  77, 116, 157};
constexpr ScanCodes kHome     = { 71,  71, 119, 151};
constexpr ScanCodes kEnd      = { 79,  79, 117, 159};
constexpr ScanCodes kPageUp   = { 73,  73, 132, 153};
constexpr ScanCodes kPageDown = { 81,  81, 118, 161};
constexpr ScanCodes kInsert   = { 82,  82, 146, 162};
constexpr ScanCodes kDelete   = { 83,  83, 147, 163};
constexpr ScanCodes kBackTab  = { 15,  15, 148, 165};
// clang-format on

struct FinalKey {
  uint8_t final_byte;
  ScanCodes key;
  uint8_t implied;  // modifier bits the final byte itself carries (rxvt)
};

// Modifier bits as xterm counts them in its parameter (value - 1).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

// CSI finals: xterm, tmux and screen cursor keys and F1-F4 with modifiers;
// rxvt's lower-case shifted arrows.
constexpr FinalKey kCsiFinals[] = {
    {'A', kUp, 0},        {'B', kDown, 0},       {'C', kRight, 0},     {'D', kLeft, 0},
    {'H', kHome, 0},      {'F', kEnd, 0},        {'P', kF1, 0},        {'Q', kF2, 0},
    {'R', kF3, 0},        {'S', kF4, 0},         {'Z', kBackTab, 0},   {'a', kUp, kShift},
    {'b', kDown, kShift}, {'c', kRight, kShift}, {'d', kLeft, kShift},
};

// SS3 finals: application cursor keys, F1-F4, rxvt's Ctrl-arrows.
constexpr FinalKey kSs3Finals[] = {
    {'A', kUp, 0},        {'B', kDown, 0},     {'C', kRight, 0},  {'D', kLeft, 0},
    {'H', kHome, 0},      {'F', kEnd, 0},      {'P', kF1, 0},     {'Q', kF2, 0},
    {'R', kF3, 0},        {'S', kF4, 0},       {'a', kUp, kCtrl}, {'b', kDown, kCtrl},
    {'c', kRight, kCtrl}, {'d', kLeft, kCtrl},
};

// The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
constexpr FinalKey kLinuxFunctionFinals[] = {
    {'A', kF1, 0}, {'B', kF2, 0}, {'C', kF3, 0}, {'D', kF4, 0}, {'E', kF5, 0},
};

// The numbered keys of CSI n ~ (VT220 editing keypad, rxvt's Home/End and
// F1-F5, the Linux console and screen's Home and End as 1 and 4).
struct NumberedKey {
  int number;
  ScanCodes key;
};
constexpr NumberedKey kNumberedKeys[] = {
    {1, kHome}, {2, kInsert}, {3, kDelete}, {4, kEnd},  {5, kPageUp}, {6, kPageDown}, {7, kHome},
    {8, kEnd},  {11, kF1},    {12, kF2},    {13, kF3},  {14, kF4},    {15, kF5},      {17, kF6},
    {18, kF7},  {19, kF8},    {20, kF9},    {21, kF10}, {23, kF11},   {24, kF12},
};

// The numeric keypad in application mode sends SS3 and a letter.
constexpr std::pair<uint8_t, uint8_t> kKeypadChars[] = {
    {'M', '\r'}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'},
    {'o', '/'},  {'X', '='}, {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'},
    {'t', '4'},  {'u', '5'}, {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'},
};

// Alt with a character key: the BIOS gives no character, only the key's
// scan code (enhanced keyboard for the punctuation, Enter and Backspace).
// Letters are looked up in lower case: Alt-Shift-X is Alt-X.
constexpr std::pair<uint8_t, uint8_t> kAltKeys[] = {
    {'q', 16},        {'w', 17},   {'e', 18},  {'r', 19},  {'t', 20},  {'y', 21},  {'u', 22},
    {'i', 23},        {'o', 24},   {'p', 25},  {'[', 26},  {']', 27},  {'\r', 28}, {'a', 30},
    {'s', 31},        {'d', 32},   {'f', 33},  {'g', 34},  {'h', 35},  {'j', 36},  {'k', 37},
    {'l', 38},        {';', 39},   {'\'', 40}, {'`', 41},  {'\\', 43}, {'z', 44},  {'x', 45},
    {'c', 46},        {'v', 47},   {'b', 48},  {'n', 49},  {'m', 50},  {',', 51},  {'.', 52},
    {'/', 53},        {'1', 120},  {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125},
    {'7', 126},       {'8', 127},  {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131}, {kDel, 14},
    {kBackspace, 14}, {'\t', 165},
};

std::optional<uint8_t> AltScanCode(uint32_t ch) {
  if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
  for (const auto& [c, scan] : kAltKeys) {
    if (c == ch) return scan;
  }
  return std::nullopt;
}

template <size_t N>
const FinalKey* FindFinal(const FinalKey (&table)[N], uint8_t final_byte) {
  for (const FinalKey& f : table) {
    if (f.final_byte == final_byte) return &f;
  }
  return nullptr;
}

// A modifier parameter: 1 + the bits; absent is 1. Nothing for a value no
// terminal sends.
std::optional<int> ModifierBits(std::optional<uint32_t> value) {
  if (!value) return 0;
  if (*value < 1 || *value > 16) return std::nullopt;
  return static_cast<int>(*value - 1);
}

std::string NamedKey(const ScanCodes& codes, int bits) {
  if (bits & (kAlt | kMeta)) return Extended(codes.alt);
  if (bits & kCtrl) return Extended(codes.ctrl);
  if (bits & kShift) return Extended(codes.shift);
  return Extended(codes.plain);
}

// A key by its character, as CSI u and xterm's modifyOtherKeys report it.
std::optional<std::string> CharacterKey(uint32_t ch, int bits) {
  if (bits & (kAlt | kMeta)) {
    if (const auto scan = AltScanCode(ch)) return Extended(*scan);
    return std::nullopt;
  }
  if ((bits & kCtrl) && ((ch >= '@' && ch <= '_') || (ch >= 'a' && ch <= 'z'))) ch &= 0x1F;
  if (ch == 0) return Extended(3);  // Ctrl-@, which the BIOS reports as Ctrl-2
  if (ch == kDel || ch == kBackspace) return Ordinary(kBackspace);
  if (ch < 0x80) return Ordinary(static_cast<uint8_t>(ch));
  const auto byte = Cp437FromUnicode(ch);
  // A symbol that the PC draws for a control byte is not that control key.
  if (!byte || *byte < 0x20 || *byte == kDel) return std::nullopt;
  return Ordinary(*byte);
}

// The numeric parameters of a sequence: numbers separated by ';'; a
// sub-parameter after ':' belongs to the number before it and is skipped.
// Values saturate above the last code point.
struct Params {
  static constexpr size_t kMax = 8;
  std::array<std::optional<uint32_t>, kMax> values{};
  size_t count = 0;
  bool valid = true;

  std::optional<uint32_t> At(size_t i) const { return i < count ? values[i] : std::nullopt; }
};

constexpr uint32_t kSaturated = 0x110000;

Params ParseParams(const uint8_t* bytes, size_t length) {
  Params p;
  if (length == 0) return p;
  if (bytes[0] >= 0x3C && bytes[0] <= 0x3F) {  // private marker: a report, not a key
    p.valid = false;
    return p;
  }
  p.count = 1;
  bool in_sub = false;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = bytes[i];
    if (b >= '0' && b <= '9') {
      if (in_sub) continue;
      auto& v = p.values[p.count - 1];
      const uint32_t digit = b - '0';
      v = std::min<uint32_t>(v.value_or(0) * 10 + digit, kSaturated);
    } else if (b == ';') {
      in_sub = false;
      if (p.count == Params::kMax) {
        p.valid = false;
        return p;
      }
      ++p.count;
    } else if (b == ':') {
      in_sub = true;
    } else {  // an intermediate byte or a marker in the middle: no key has one
      p.valid = false;
      return p;
    }
  }
  return p;
}

}  // namespace

KeyDecoder::KeyDecoder(int64_t escape_timeout) : escape_timeout_(escape_timeout) {}

void KeyDecoder::Feed(std::string_view bytes, int64_t now, std::vector<std::string>& keys) {
  Expire(now, keys);
  for (const char c : bytes)
    Byte(static_cast<uint8_t>(c), keys);
  if (Pending()) deadline_ = now + escape_timeout_;
}

int64_t KeyDecoder::Deadline() const {
  return Pending() ? deadline_ : kNever;
}

void KeyDecoder::Expire(int64_t now, std::vector<std::string>& keys) {
  if (!Pending() || now < deadline_) return;
  const State state = state_;
  const bool bare = sequence_length_ == 0 && !overlong_;
  const std::array<uint8_t, 4> utf8 = utf8_;
  const size_t utf8_length = utf8_length_;
  Reset();
  switch (state) {
    case State::kEscape:
      keys.push_back(Ordinary(kEsc));
      break;
    case State::kCsi:
      if (bare) keys.push_back(Extended(*AltScanCode('[')));
      break;
    case State::kSs3:
      if (bare) keys.push_back(Extended(*AltScanCode('o')));
      break;
    case State::kUtf8:
      for (size_t i = 0; i < utf8_length; ++i)
        StrayHighByte(utf8[i], keys);
      break;
    case State::kLinuxFunction:
    case State::kGround:
      break;
  }
}

void KeyDecoder::Reset() {
  state_ = State::kGround;
  sequence_length_ = 0;
  overlong_ = false;
  utf8_length_ = 0;
  utf8_needed_ = 0;
}

void KeyDecoder::Byte(uint8_t byte, std::vector<std::string>& keys) {
  switch (state_) {
    case State::kGround:
      Ground(byte, keys);
      break;
    case State::kEscape:
      AfterEscape(byte, keys);
      break;
    case State::kCsi:
    case State::kSs3:
    case State::kLinuxFunction:
      InSequence(byte, keys);
      break;
    case State::kUtf8:
      Utf8Continuation(byte, keys);
      break;
  }
}

void KeyDecoder::Ground(uint8_t byte, std::vector<std::string>& keys) {
  if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (byte == 0) {
    keys.push_back(Extended(3));  // Ctrl-@ / Ctrl-2
  } else if (byte == kDel || byte == kBackspace) {
    // Terminals send DEL or ^H for the key above Enter; the PC sent 8.
    keys.push_back(Ordinary(kBackspace));
  } else if (byte < 0x80) {
    keys.push_back(Ordinary(byte));
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    utf8_[0] = byte;
    utf8_length_ = 1;
    utf8_needed_ = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    state_ = State::kUtf8;
  } else {
    StrayHighByte(byte, keys);
  }
}

void KeyDecoder::Utf8Continuation(uint8_t byte, std::vector<std::string>& keys) {
  // The second byte's range excludes overlong forms, surrogates and code
  // points past U+10FFFF.
  uint8_t low = 0x80, high = 0xBF;
  if (utf8_length_ == 1) {
    switch (utf8_[0]) {
      case 0xE0:
        low = 0xA0;
        break;
      case 0xED:
        high = 0x9F;
        break;
      case 0xF0:
        low = 0x90;
        break;
      case 0xF4:
        high = 0x8F;
        break;
      default:
        break;
    }
  }
  if (byte < low || byte > high) {
    const std::array<uint8_t, 4> collected = utf8_;
    const size_t length = utf8_length_;
    Reset();
    for (size_t i = 0; i < length; ++i)
      StrayHighByte(collected[i], keys);
    Byte(byte, keys);
    return;
  }
  utf8_[utf8_length_++] = byte;
  if (utf8_length_ < utf8_needed_) return;
  uint32_t cp = utf8_[0] & (0xFF >> (utf8_needed_ + 1));
  for (size_t i = 1; i < utf8_needed_; ++i)
    cp = (cp << 6) | (utf8_[i] & 0x3F);
  Reset();
  if (auto key = CharacterKey(cp, 0)) keys.push_back(std::move(*key));
}

void KeyDecoder::StrayHighByte(uint8_t byte, std::vector<std::string>& keys) {
  // A byte with the top bit set that is not UTF-8: a terminal that sends
  // Meta by setting the eighth bit.
  if (const auto scan = AltScanCode(byte & 0x7F)) keys.push_back(Extended(*scan));
}

void KeyDecoder::AfterEscape(uint8_t byte, std::vector<std::string>& keys) {
  if (byte == '[') {
    state_ = State::kCsi;
  } else if (byte == 'O') {
    state_ = State::kSs3;
  } else if (byte == kEsc) {
    // Two Escs: the first is a key of its own, the second may start more.
    keys.push_back(Ordinary(kEsc));
  } else if (const auto scan = byte < 0x80 ? AltScanCode(byte) : std::nullopt) {
    Reset();
    keys.push_back(Extended(*scan));
  } else {
    Reset();
    keys.push_back(Ordinary(kEsc));
    Ground(byte, keys);
  }
}

void KeyDecoder::InSequence(uint8_t byte, std::vector<std::string>& keys) {
  if (byte < 0x20 || byte >= 0x7F) {
    // A control or 8-bit byte cannot be part of a key's sequence: the
    // sequence was cut short, and the byte is a key of its own.
    Reset();
    Byte(byte, keys);
    return;
  }
  if (state_ == State::kLinuxFunction) {
    const FinalKey* f = FindFinal(kLinuxFunctionFinals, byte);
    Reset();
    if (f) keys.push_back(NamedKey(f->key, 0));
    return;
  }
  if (state_ == State::kCsi && sequence_length_ == 0 && !overlong_ && byte == '[') {
    state_ = State::kLinuxFunction;
    return;
  }
  // rxvt ends a shifted editing key with '$', which is otherwise an
  // intermediate byte; after digits it can only be that.
  const bool rxvt_shift = state_ == State::kCsi && byte == '$' && sequence_length_ > 0 &&
                          sequence_[sequence_length_ - 1] >= '0' &&
                          sequence_[sequence_length_ - 1] <= '9';
  if (byte < 0x40 && !rxvt_shift) {
    if (sequence_length_ < kMaxSequence) {
      sequence_[sequence_length_++] = byte;
    } else {
      overlong_ = true;
    }
    return;
  }
  const bool overlong = overlong_;
  const State state = state_;
  if (!overlong) {
    if (state == State::kCsi) {
      DispatchCsi(byte, keys);
    } else {
      DispatchSs3(byte, keys);
    }
  }
  Reset();
}

void KeyDecoder::DispatchCsi(uint8_t final_byte, std::vector<std::string>& keys) {
  const Params p = ParseParams(sequence_.data(), sequence_length_);
  if (!p.valid) return;
  if (final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@') {
    const auto number = p.At(0);
    if (!number) return;
    if (final_byte == '~' && *number == 27 && p.count == 3) {  // modifyOtherKeys
      const auto bits = ModifierBits(p.At(1));
      const auto ch = p.At(2);
      if (!bits || !ch) return;
      if (auto key = CharacterKey(*ch, *bits)) keys.push_back(std::move(*key));
      return;
    }
    if (p.count > 2) return;
    std::optional<int> bits;
    switch (final_byte) {
      case '~':
        bits = ModifierBits(p.At(1));
        break;
      case '$':
        bits = kShift;
        break;
      case '^':
        bits = kCtrl;
        break;
      default:
        bits = kCtrl | kShift;
        break;
    }
    if (!bits || (final_byte != '~' && p.count > 1)) return;
    for (const NumberedKey& k : kNumberedKeys) {
      if (static_cast<uint32_t>(k.number) == *number) {
        keys.push_back(NamedKey(k.key, *bits));
        return;
      }
    }
    return;
  }
  if (final_byte == 'u') {  // CSI code ; modifiers u
    const auto ch = p.At(0);
    const auto bits = ModifierBits(p.At(1));
    if (!ch || !bits || p.count > 2) return;
    if (auto key = CharacterKey(*ch, *bits)) keys.push_back(std::move(*key));
    return;
  }
  const FinalKey* f = FindFinal(kCsiFinals, final_byte);
  if (!f || p.count > 2) return;
  // The first number is 1 when modifiers follow; anything else is a
  // terminal's report (a cursor position ends in R, as F3 does).
  if (const auto first = p.At(0); first && *first != 1) return;
  const auto bits = ModifierBits(p.At(1));
  if (!bits) return;
  keys.push_back(NamedKey(f->key, *bits | f->implied));
}

void KeyDecoder::DispatchSs3(uint8_t final_byte, std::vector<std::string>& keys) {
  const Params p = ParseParams(sequence_.data(), sequence_length_);
  if (!p.valid) return;
  // Older terminals put the modifier alone after SS3 (ESC O 5 P).
  std::optional<uint32_t> modifier;
  if (p.count == 1) {
    modifier = p.At(0);
  } else if (p.count == 2) {
    if (p.At(0) != 1u) return;
    modifier = p.At(1);
  } else if (p.count > 2) {
    return;
  }
  const auto bits = ModifierBits(modifier);
  if (!bits) return;
  if (const FinalKey* f = FindFinal(kSs3Finals, final_byte)) {
    keys.push_back(NamedKey(f->key, *bits | f->implied));
    return;
  }
  for (const auto& [final_char, ch] : kKeypadChars) {
    if (final_char == final_byte) {
      keys.push_back(Ordinary(ch));
      return;
    }
  }
}

}  // namespace platform
