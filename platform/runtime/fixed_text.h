// FixedText<N>: the runtime's fixed-length string of exactly N bytes.
//
// It holds N zero bytes until first assigned; assigning copies the text and
// pads it on the right with blanks, or cuts it to N. Comparisons take all N
// bytes as they are, padding included, byte by byte as unsigned values (so a
// FixedText<6> holding "AB" equals "AB    "). data() gives the raw bytes, for
// copying a field into or out of a record unchanged.
#ifndef PORTICO_PLATFORM_RUNTIME_FIXED_TEXT_H_
#define PORTICO_PLATFORM_RUNTIME_FIXED_TEXT_H_

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

template <size_t N>
class FixedText {
  static_assert(N > 0, "a fixed text holds at least one byte");

 public:
  FixedText() = default;
  explicit FixedText(std::string_view text) { Assign(text); }

  FixedText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  void Assign(std::string_view text) {
    size_t count = std::min(N, text.size());
    std::memcpy(bytes_.data(), text.data(), count);
    std::memset(bytes_.data() + count, ' ', N - count);
  }

  static constexpr size_t size() { return N; }
  char* data() { return bytes_.data(); }
  const char* data() const { return bytes_.data(); }
  char operator[](size_t index) const { return bytes_[index]; }
  // All N bytes, padding and zero bytes included.
  std::string_view View() const { return std::string_view(bytes_.data(), N); }
  std::string Text() const { return std::string(View()); }

  friend bool operator==(const FixedText& a, const FixedText& b) { return a.View() == b.View(); }
  friend std::strong_ordering operator<=>(const FixedText& a, const FixedText& b) {
    return a.View() <=> b.View();
  }
  friend bool operator==(const FixedText& a, std::string_view b) { return a.View() == b; }
  friend std::strong_ordering operator<=>(const FixedText& a, std::string_view b) {
    return a.View() <=> b;
  }

 private:
  std::array<char, N> bytes_{};
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_RUNTIME_FIXED_TEXT_H_
