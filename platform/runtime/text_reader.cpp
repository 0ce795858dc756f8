#include "platform/runtime/text_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/errors.h"
#include "platform/runtime/numeric_value.h"

namespace platform {

int TextReader::Peek(size_t ahead) {
  while (size_ - position_ <= ahead && !source_ended_) {
    if (position_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + position_, size_ - position_);
      size_ -= position_;
      position_ = 0;
    }
    size_t room = buffer_.size() - size_;
    size_t got = source_.Read(buffer_.data() + size_, room);
    if (got == 0) {
      source_ended_ = true;
    } else {
      size_ += std::min(got, room);
    }
  }
  if (size_ - position_ <= ahead) return kEnd;
  return buffer_[position_ + ahead];
}

size_t TextReader::LineEndLength() {
  int c = Peek();
  if (c == '\n') return 1;
  if (c == '\r' && Peek(1) == '\n') return 2;
  return 0;
}

void TextReader::TakeLineEnd(size_t length) {
  Skip(length);
  ++line_number_;
}

void TextReader::SkipBlanks() {
  while (Peek() == ' ')
    Skip();
}

void TextReader::SkipRestOfLine() {
  for (;;) {
    if (size_t end = LineEndLength()) {
      TakeLineEnd(end);
      return;
    }
    if (Peek() == kEnd) {
      ++line_number_;  // the end of the source ends the last line
      return;
    }
    Skip();
  }
}

void TextReader::TakeSeparator() {
  int c = Peek();
  if (c == ',') {
    Skip();
  } else if (size_t end = LineEndLength()) {
    TakeLineEnd(end);
  } else if (c == kEnd) {
    ++line_number_;
  }
}

void TextReader::ThrowIfAtEnd() {
  if (AtEnd()) {
    throw DosError{kInputPastEnd, 0,
                   "input past end of file at line " + std::to_string(line_number_)};
  }
}

bool TextReader::Collect(std::string& text, Stop stop) {
  for (;;) {
    int c = Peek();
    if (c == kEnd || LineEndLength() != 0) return false;
    if ((c == ',' && (stop == Stop::kComma || stop == Stop::kCommaOrBlank)) ||
        (c == '"' && stop == Stop::kQuote) || (c == ' ' && stop == Stop::kCommaOrBlank)) {
      return false;
    }
    if (text.size() == kMaxText) return true;
    if (stop == Stop::kLineEnd) {
      // A whole line is mostly ordinary bytes: the run of them buffered
      // from here, up to a CR or LF, goes in at once.
      const uint8_t* from = buffer_.data() + position_;
      const size_t limit = std::min(size_ - position_, kMaxText - text.size());
      size_t run = 0;
      while (run < limit && from[run] != '\n' && from[run] != '\r')
        ++run;
      if (run > 0) {
        text.append(reinterpret_cast<const char*>(from), run);
        Skip(run);
        continue;
      }
    }
    text += static_cast<char>(c);
    Skip();
  }
}

bool TextReader::AtEnd() {
  return Peek() == kEnd;
}

std::string TextReader::ReadLine() {
  ThrowIfAtEnd();
  std::string line;
  if (Collect(line, Stop::kLineEnd)) {
    SkipRestOfLine();
  } else {
    TakeSeparator();
  }
  return line;
}

std::string TextReader::ReadItem() {
  ThrowIfAtEnd();
  SkipBlanks();
  std::string item;
  bool cut;
  if (Peek() == '"') {
    Skip();
    cut = Collect(item, Stop::kQuote);
    if (!cut) {
      if (Peek() == '"') Skip();
      // What follows the closing quote up to the comma belongs to no item.
      while (Peek() != kEnd && Peek() != ',' && LineEndLength() == 0)
        Skip();
    }
  } else {
    cut = Collect(item, Stop::kComma);
  }
  if (cut) {
    SkipRestOfLine();
  } else {
    TakeSeparator();
  }
  return item;
}

double TextReader::ReadNumber() {
  ThrowIfAtEnd();
  SkipBlanks();
  std::string text;
  if (Collect(text, Stop::kCommaOrBlank)) {
    SkipRestOfLine();
  } else {
    // Blanks after a number end it; a comma or line end right after them
    // still closes this value, anything else is the next item.
    SkipBlanks();
    TakeSeparator();
  }
  return NumericValue(text);
}

}  // namespace platform
