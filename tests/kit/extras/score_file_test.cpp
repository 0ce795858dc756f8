// The score file: the records it leaves on disk byte by byte, and the
// listing on both screens.
#include "kit/extras/score_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/file.h"
#include "platform/errors.h"
#include "platform/runtime/number_text.h"
#include "tests/support/kit_fixture.h"

namespace kit {
namespace {

using testing_support::KitTest;

const std::string kSeq11 = "\x1b[0;1;36m";
constexpr char kToday[] = "01-15-2024";

// A record as the file holds it: name padded to 25, the score as a
// little-endian IEEE double, the date.
std::string Record(const std::string& name, double score, const std::string& date = "12-31-2023") {
  std::string record = name.substr(0, 25);
  record.resize(25, ' ');
  uint64_t bits = 0;
  std::memcpy(&bits, &score, sizeof bits);
  for (int i = 0; i < 8; ++i)
    record.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  return record + date;
}

std::string Padded(const std::string& name) {
  std::string field = name;
  field.resize(25, ' ');
  return field;
}

class ScoreFileTest : public KitTest {
 protected:
  void SetUp() override { StartRemoteCaller(); }

  // The caller's bytes for a listing, in order.
  static std::string Listing(const std::vector<std::pair<std::string, double>>& entries) {
    std::string out;
    // Light cyan once: the terminal keeps it.
    for (const auto& [name, score] : entries)
      out += (out.empty() ? kSeq11 : "") + std::string(14, ' ') + Padded(name) + "   " +
             platform::NumberText(score) + "\r\n";
    return out;
  }
};

TEST_F(ScoreFileTest, ACallerInTheFileGetsTheNewScoreEvenWhenLower) {
  const std::string other = Record("Ann Other", 300);
  dir().Write("SCORES.DAT", Record("John Doe", 500) + other);
  RecordScore(100, "SCORES.DAT");
  EXPECT_EQ(dir().Read("SCORES.DAT"), Record("John Doe", 100, kToday) + other);
  EXPECT_EQ(Received(), Listing({{"Ann Other", 300}, {"John Doe", 100}}));
}

TEST_F(ScoreFileTest, NamesAreComparedWithoutTheirBlanks) {
  dir().Write("SCORES.DAT", Record("  John Doe", 5) + Record("John Doe", 6));
  state().CallerName = "John Doe ";
  RecordScore(7, "SCORES.DAT");
  EXPECT_EQ(dir().Read("SCORES.DAT"), Record("John Doe ", 7, kToday) + Record("John Doe", 6));
}

TEST_F(ScoreFileTest, ANewCallerAddsOneRecord) {
  const std::string before = Record("Ann Other", 300) + Record("Bob Smith", 10);
  dir().Write("SCORES.DAT", before);
  state().CallerName = "Zed Last";
  RecordScore(42.5, "SCORES.DAT");
  const std::string after = dir().Read("SCORES.DAT");
  EXPECT_EQ(after.size(), before.size() + 43);
  EXPECT_EQ(after, before + Record("Zed Last", 42.5, kToday));
  EXPECT_EQ(Received(), Listing({{"Ann Other", 300}, {"Zed Last", 42.5}, {"Bob Smith", 10}}));
}

TEST_F(ScoreFileTest, AMissingFileIsMadeWithTheCallersRecord) {
  RecordScore(0, "NEW.DAT");
  EXPECT_EQ(dir().Read("NEW.DAT"), Record("John Doe", 0, kToday));
  EXPECT_EQ(ScreenLine(1), std::string(14, ' ') + Padded("John Doe") + "    0");
  EXPECT_EQ(Attr(1, 15), 0x0B);
  EXPECT_EQ(Attr(1, 44), 0x0B);
  EXPECT_EQ(Attr(1, 45), 0x07);
}

TEST_F(ScoreFileTest, TheListingShowsEveryScoreHighestFirstFromColumn15) {
  dir().Write("SCORES.DAT", Record("Low", -20) + Record("First tie", 50) + Record("High", 900) +
                                Record("Second tie", 50));
  state().CallerName = "Newcomer";
  RecordScore(-7.25, "SCORES.DAT");
  const std::vector<std::pair<std::string, double>> order = {
      {"High", 900}, {"First tie", 50}, {"Second tie", 50}, {"Newcomer", -7.25}, {"Low", -20}};
  EXPECT_EQ(Received(), Listing(order));
  for (size_t i = 0; i < order.size(); ++i) {
    const int line = static_cast<int>(i) + 1;
    EXPECT_EQ(ScreenLine(line), std::string(14, ' ') + Padded(order[i].first) + "   " +
                                    platform::NumberText(order[i].second));
  }
  EXPECT_EQ(ScreenLine(6), "");
}

TEST_F(ScoreFileTest, OnlyWholeRecordsAreReadAndNoPartOfOneIsWritten) {
  const std::string whole = Record("Ann Other", 3) + Record("Bob Smith", 2);
  dir().Write("SCORES.DAT", whole + "partial!!");
  RecordScore(1, "SCORES.DAT");
  EXPECT_EQ(dir().Read("SCORES.DAT"), whole + Record("John Doe", 1, kToday));
  EXPECT_EQ(Received(), Listing({{"Ann Other", 3}, {"Bob Smith", 2}, {"John Doe", 1}}));
}

TEST_F(ScoreFileTest, AFileOfAnySize) {
  std::string before;
  for (int i = 0; i < 150; ++i)
    before += Record("Player " + std::to_string(i), i);
  dir().Write("SCORES.DAT", before);
  RecordScore(74.5, "SCORES.DAT");
  EXPECT_EQ(dir().Read("SCORES.DAT"), before + Record("John Doe", 74.5, kToday));
  const std::string received = Received();
  size_t lines = 0;
  for (size_t at = received.find("\r\n"); at != std::string::npos;
       at = received.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 151u);
  // The listing ends with the lowest scores at the bottom of the console.
  EXPECT_EQ(ScreenLine(22), std::string(14, ' ') + Padded("Player 0") + "    0");
  EXPECT_EQ(ScreenLine(21), std::string(14, ' ') + Padded("Player 1") + "    1");
}

TEST_F(ScoreFileTest, TheFileIsHeldAloneWhileTheScoreIsStored) {
  const std::string before = Record("Ann Other", 3);
  dir().Write("SCORES.DAT", before);
  // Another node's door has the score file open.
  platform::DosFile other("SCORES.DAT", platform::OpenMode::kRandom,
                          platform::ShareMode::kDenyNone);
  int error = 0;
  try {
    RecordScore(10, "SCORES.DAT");
  } catch (const platform::DosError& e) {
    error = e.number;
  }
  EXPECT_EQ(error, platform::kPermissionDenied);
  EXPECT_EQ(dir().Read("SCORES.DAT"), before);
  EXPECT_EQ(Received(), "");
}

}  // namespace
}  // namespace kit
