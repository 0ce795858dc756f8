#include "platform/host/utf8.h"

#include <array>

#include "platform/host/cp437.h"

namespace platform {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kSub = 0x1A;
constexpr uint8_t kUnknown = '?';

// Control bytes a terminal acts on, which stay themselves.
constexpr bool KeptControl(uint8_t byte) {
  switch (byte) {
    case 0x00:  // ignored by terminals; its glyph would be a blank that moves
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0C:
    case 0x0D:
    case kEsc:
      return true;
    default:
      return false;
  }
}

// Each byte's UTF-8 form, worked out once.
const std::array<Utf8Output::Glyph, 256>& Glyphs() {
  static const std::array<Utf8Output::Glyph, 256> glyphs = [] {
    std::array<Utf8Output::Glyph, 256> table{};
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<uint8_t>(b);
      std::string text;
      if (KeptControl(byte) || (byte >= 0x20 && byte < 0x7F)) {
        text.push_back(static_cast<char>(byte));
      } else {
        AppendUtf8(text, Cp437ToUnicode(byte));
      }
      table[b].length = static_cast<uint8_t>(text.size());
      for (size_t i = 0; i < text.size() && i < 3; ++i)
        table[b].bytes[i] = text[i];
    }
    return table;
  }();
  return glyphs;
}

}  // namespace

Utf8Output::Utf8Output() : glyphs_(Glyphs().data()) {}

void Utf8Output::Text(uint8_t byte, std::string& out) {
  if (byte == kEsc) state_ = State::kEscape;
  const Glyph& glyph = glyphs_[byte];
  out.push_back(glyph.bytes[0]);
  if (glyph.length > 1) out.push_back(glyph.bytes[1]);
  if (glyph.length > 2) out.push_back(glyph.bytes[2]);
}

void Utf8Output::EncodeOther(uint8_t byte, std::string& out) {
  switch (state_) {
    case State::kText:
      if (byte >= 0x20 && byte < 0x7F) {
        out.push_back(static_cast<char>(byte));
      } else {
        Text(byte, out);
      }
      return;
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
      } else if (byte >= 0x30 && byte < 0x7F) {
        state_ = State::kText;  // a two-byte sequence, or its final byte
      } else if (byte == kCan || byte == kSub) {
        state_ = State::kText;  // the sequence is cancelled
      } else if (byte >= 0x7F) {
        state_ = State::kText;
        Text(byte, out);
        return;
      }
      // ESC again starts over; intermediates and controls go as they are.
      out.push_back(static_cast<char>(byte));
      return;
    case State::kCsi:
      if (byte >= 0x40 && byte < 0x7F) {
        state_ = State::kText;  // the final byte
      } else if (byte == kEsc) {
        state_ = State::kEscape;
      } else if (byte == kCan || byte == kSub) {
        state_ = State::kText;
      } else if (byte >= 0x7F) {
        state_ = State::kText;
        Text(byte, out);
        return;
      }
      out.push_back(static_cast<char>(byte));
      return;
  }
}

void Utf8Input::Abandon(std::vector<uint8_t>& out) {
  out.insert(out.end(), static_cast<size_t>(taken_), kUnknown);
  taken_ = 0;
}

void Utf8Input::Decode(uint8_t byte, std::vector<uint8_t>& out) {
  if (taken_ > 0) {
    if (byte >= low_ && byte <= high_) {
      code_point_ = (code_point_ << 6) | (byte & 0x3F);
      low_ = 0x80;
      high_ = 0xBF;
      if (++taken_ < length_) return;
      taken_ = 0;
      out.push_back(Cp437FromUnicode(code_point_).value_or(kUnknown));
      return;
    }
    Abandon(out);  // and `byte` starts afresh
  }
  if (byte < 0x80) {
    out.push_back(byte);
    return;
  }
  // The lead byte says the length, and limits the next byte so that
  // overlong forms, surrogates and code points past U+10FFFF are refused.
  low_ = 0x80;
  high_ = 0xBF;
  if (byte >= 0xC2 && byte <= 0xDF) {
    length_ = 2;
    code_point_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    length_ = 3;
    code_point_ = byte & 0x0F;
    if (byte == 0xE0) low_ = 0xA0;
    if (byte == 0xED) high_ = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    length_ = 4;
    code_point_ = byte & 0x07;
    if (byte == 0xF0) low_ = 0x90;
    if (byte == 0xF4) high_ = 0x8F;
  } else {
    out.push_back(kUnknown);  // a continuation byte alone, C0, C1, F5-FF
    return;
  }
  taken_ = 1;
}

}  // namespace platform
