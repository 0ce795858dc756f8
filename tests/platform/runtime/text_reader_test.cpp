#include "platform/runtime/text_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/runtime/byte_source.h"

namespace platform {
namespace {

using Texts = std::vector<std::string>;

// Hands out at most `step` bytes per call and records what was asked for.
class TrickleSource : public ByteSource {
 public:
  TrickleSource(std::string bytes, size_t step) : bytes_(std::move(bytes)), step_(step) {}
  size_t Read(uint8_t* out, size_t size) override {
    requests.push_back(size);
    size_t count = std::min({size, step_, bytes_.size() - position_});
    std::memcpy(out, bytes_.data() + position_, count);
    position_ += count;
    return count;
  }
  std::vector<size_t> requests;

 private:
  std::string bytes_;
  size_t step_;
  size_t position_ = 0;
};

Texts AllLines(ByteSource& source) {
  TextReader reader(source);
  Texts lines;
  while (!reader.AtEnd())
    lines.push_back(reader.ReadLine());
  return lines;
}

Texts AllItems(const std::string& bytes) {
  StringSource source(bytes);
  TextReader reader(source);
  Texts items;
  while (!reader.AtEnd())
    items.push_back(reader.ReadItem());
  return items;
}

TEST(TextReader, LinesEndAtCrLfOrLoneLf) {
  struct Case {
    std::string bytes;
    Texts lines;
  } cases[] = {
      {"", {}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\ntwo", {"one", "two"}},  // a last line without an end is a line
      {"a\rb\r\n", {"a\rb"}},          // a lone CR is an ordinary byte
      {"a\r", {"a\r"}},
      {"\r\r\n", {"\r"}},
      {"\r\n\r\n", {"", ""}},
      {"\n", {""}},
      {"a, \"b\" ,c\r\n", {"a, \"b\" ,c"}},  // commas, quotes and blanks belong to the line
      {"  lead\r\n", {"  lead"}},
      {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      {"\x1A\xFF\r\n", {"\x1A\xFF"}},
  };
  for (const Case& c : cases) {
    StringSource source(c.bytes);
    EXPECT_EQ(AllLines(source), c.lines) << c.bytes;
  }
}

TEST(TextReader, ItemsEndAtCommaOrLineEnd) {
  struct Case {
    std::string bytes;
    Texts items;
  } cases[] = {
      {"COM1:\r\n2400\r\n", {"COM1:", "2400"}},
      {"  lead\r\n", {"lead"}},      // leading blanks skipped
      {"trail  \r\n", {"trail  "}},  // trailing blanks kept
      {"Doe, John\r\nDallas\r\n", {"Doe", "John", "Dallas"}},
      {"a,b,c\n", {"a", "b", "c"}},
      {"a,\r\nb\r\n", {"a", "", "b"}},  // a comma before the line end leaves an empty item
      {"a,\r\n", {"a", ""}},
      {",\r\n", {"", ""}},
      {"\r\n\r\nx\r\n", {"", "", "x"}},  // an empty line is an empty item
      {"   \r\n", {""}},
      {"last", {"last"}},
      {"\"Doe, John\"\r\nDallas\r\n", {"Doe, John", "Dallas"}},
      {"  \"a,b\"  ,c\r\n", {"a,b", "c"}},
      {"\"quoted\"tail,next\r\n",
       {"quoted", "next"}},  // after the closing quote up to the comma: dropped
      {"\"open, never closed\r\nnext\r\n", {"open, never closed", "next"}},
      {"\"\"\r\n", {""}},
      {"a\"b\",c\r\n", {"a\"b\"", "c"}},  // a quote inside an item is an ordinary byte
      {"x\ry,z\r\n", {"x\ry", "z"}},
      {"a,b", {"a", "b"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AllItems(c.bytes), c.items) << c.bytes;
}

TEST(TextReader, NumbersAlsoEndAtABlank) {
  StringSource source(" 45 \r\n-1\r\n2400 BAUD,N\r\n 7 , 8\r\nx20\r\n1e3\r\n\r\n3");
  TextReader reader(source);
  EXPECT_EQ(reader.ReadNumber(), 45);  // the form the runtime wrote: blank, digits, blank
  EXPECT_EQ(reader.ReadNumber(), -1);
  EXPECT_EQ(reader.ReadNumber(), 2400);
  EXPECT_EQ(reader.ReadItem(), "BAUD");  // the rest of the line is the next item
  EXPECT_EQ(reader.ReadItem(), "N");
  EXPECT_EQ(reader.ReadNumber(), 7);
  EXPECT_EQ(reader.ReadNumber(), 8);
  EXPECT_EQ(reader.ReadNumber(), 0);  // no number
  EXPECT_EQ(reader.ReadNumber(), 1000);
  EXPECT_EQ(reader.ReadNumber(), 0);  // empty line
  EXPECT_EQ(reader.ReadNumber(), 3);
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextReader, LinesAndItemsMix) {
  StringSource source("COM2:\r\nDallas, TX\r\n 12 \r\nNAME\r\n");
  TextReader reader(source);
  EXPECT_EQ(reader.ReadItem(), "COM2:");
  EXPECT_EQ(reader.ReadLine(), "Dallas, TX");
  EXPECT_EQ(reader.ReadNumber(), 12);
  EXPECT_EQ(reader.ReadLine(), "NAME");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextReader, ReadingPastTheEndThrows62) {
  for (const std::string bytes : {"", "one\r\n", "one", "a,b\r\n"}) {
    StringSource source(bytes);
    TextReader reader(source);
    while (!reader.AtEnd())
      reader.ReadItem();
    for (int kind = 0; kind < 3; ++kind) {
      try {
        if (kind == 0) reader.ReadLine();
        if (kind == 1) reader.ReadItem();
        if (kind == 2) reader.ReadNumber();
        ADD_FAILURE() << "no error for " << bytes;
      } catch (const DosError& e) {
        EXPECT_EQ(e.number, kInputPastEnd);
      }
    }
  }
}

TEST(TextReader, EndOfFileOnlyWhenNoByteIsLeft) {
  StringSource source("a\r\n ");
  TextReader reader(source);
  EXPECT_FALSE(reader.AtEnd());
  reader.ReadLine();
  EXPECT_FALSE(reader.AtEnd());  // one blank is still a line
  EXPECT_EQ(reader.ReadLine(), " ");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextReader, LineNumberNamesTheLineTheNextReadStartsOn) {
  StringSource source("a,b\r\nc\nd");
  TextReader reader(source);
  EXPECT_EQ(reader.LineNumber(), 1);
  reader.ReadItem();
  EXPECT_EQ(reader.LineNumber(), 1);
  reader.ReadItem();
  EXPECT_EQ(reader.LineNumber(), 2);
  reader.ReadLine();
  EXPECT_EQ(reader.LineNumber(), 3);
  reader.ReadLine();  // ended by the end of the file
  EXPECT_EQ(reader.LineNumber(), 4);
  try {
    reader.ReadLine();
    ADD_FAILURE();
  } catch (const DosError& e) {
    EXPECT_NE(e.detail.find("line 4"), std::string::npos) << e.detail;
  }
}

TEST(TextReader, OverlongLinesAndItemsAreCutAndTheRestOfTheLineSkipped) {
  const size_t max = TextReader::kMaxText;
  std::string exact(max, 'x');
  std::string longer = std::string(max, 'y') + "tail,more";
  StringSource source(exact + "\r\n" + longer + "\r\n" + longer + "\r\n\"" + longer + "\r\n" +
                      longer + " 5\r\nend");
  TextReader reader(source);
  EXPECT_EQ(reader.ReadLine(), exact);
  EXPECT_EQ(reader.ReadLine(), std::string(max, 'y'));
  EXPECT_EQ(reader.LineNumber(), 3);
  EXPECT_EQ(reader.ReadItem(), std::string(max, 'y'));  // the comma after the cut is skipped too
  EXPECT_EQ(reader.ReadItem(), std::string(max, 'y'));  // quoted
  EXPECT_EQ(reader.ReadNumber(), 0);
  EXPECT_EQ(reader.LineNumber(), 6);
  EXPECT_EQ(reader.ReadItem(), "end");
}

TEST(TextReader, AHugeLineIsNeverHeldWhole) {
  // 4 MB without a line end: the line stops growing at the limit.
  class Endless : public ByteSource {
   public:
    size_t Read(uint8_t* out, size_t size) override {
      if (left_ == 0) return 0;
      size_t count = std::min(size, left_);
      std::memset(out, 'z', count);
      left_ -= count;
      return count;
    }

   private:
    size_t left_ = size_t{4} << 20;
  } source;
  TextReader reader(source);
  EXPECT_EQ(reader.ReadLine().size(), TextReader::kMaxText);
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextReader, ReadsTheSourceInBlocks) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i)
    bytes += "line " + std::to_string(i) + "\r\n";
  TrickleSource source(bytes, bytes.size());
  Texts lines = AllLines(source);
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines[999], "line 999");
  EXPECT_LE(source.requests.size(), bytes.size() / 4096 + 3);
  EXPECT_GE(source.requests.front(), 4096u);
}

TEST(TextReader, ShortReadsGiveTheSameValues) {
  // One byte per read splits every CR LF between two reads.
  const std::string bytes = "a\r\nb\rc\r\n\"q,r\"\r\n 45 \r\nlast";
  for (size_t step : {1, 2, 3, 4096}) {
    TrickleSource source(bytes, step);
    TextReader reader(source);
    EXPECT_EQ(reader.ReadLine(), "a") << step;
    EXPECT_EQ(reader.ReadItem(), "b\rc") << step;
    EXPECT_EQ(reader.ReadItem(), "q,r") << step;
    EXPECT_EQ(reader.ReadNumber(), 45) << step;
    EXPECT_EQ(reader.ReadLine(), "last") << step;
    EXPECT_TRUE(reader.AtEnd()) << step;
  }
}

TEST(TextReader, LinesLongerThanABlockWithLoneCrsComeWhole) {
  // Lines are taken in runs up to a CR or LF; runs end at block edges, at
  // a lone CR and at a CR LF split between two reads.
  const std::string run(5000, 'r');
  const Texts expected = {run + "\r" + run, "\r", run, "x\ry", "", run};
  std::string bytes;
  for (const std::string& line : expected)
    bytes += line + "\r\n";
  bytes.erase(bytes.size() - 2, 1);  // the last one ends in a lone LF
  for (size_t step : {1, 3, 4095, 4096, 100000}) {
    TrickleSource source(bytes, step);
    EXPECT_EQ(AllLines(source), expected) << step;
  }
}

}  // namespace
}  // namespace platform
