#include "kit/extras/score_file.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/services/output.h"
#include "kit/services/string_op.h"
#include "kit/startup/door_state.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/runtime/fixed_text.h"
#include "platform/runtime/number_text.h"
#include "platform/runtime/record_file.h"

namespace kit {
namespace {

// The record layout.
constexpr size_t kNameOffset = 0;
constexpr size_t kNameLength = 25;
constexpr size_t kScoreOffset = 25;
constexpr size_t kScoreLength = 8;
constexpr size_t kDateOffset = 33;
constexpr size_t kDateLength = 10;
constexpr size_t kRecordLength = 43;

constexpr int kListColumn = 15;

struct Entry {
  std::string name;  // the 25-byte field
  double score = 0;
};

std::string Trimmed(std::string text) {
  TrimBoth(text);
  return text;
}

double ScoreOf(const std::string& record) {
  uint64_t bits = 0;
  for (size_t i = 0; i < kScoreLength; ++i)
    bits |= uint64_t{static_cast<uint8_t>(record[kScoreOffset + i])} << (8 * i);
  return std::bit_cast<double>(bits);
}

std::string ScoreBytes(double score) {
  const auto bits = std::bit_cast<uint64_t>(score);
  std::string bytes(kScoreLength, '\0');
  for (size_t i = 0; i < kScoreLength; ++i)
    bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return bytes;
}

std::string MakeRecord(const std::string& name, double score) {
  platform::FixedText<kNameLength> name_field;
  name_field = name;
  std::string record(kRecordLength, '\0');
  record.replace(kNameOffset, kNameLength, name_field.View());
  record.replace(kScoreOffset, kScoreLength, ScoreBytes(score));
  const std::string date = platform::DateText(platform::TheMachine().Wall());
  record.replace(kDateOffset, kDateLength, date.substr(0, kDateLength));
  return record;
}

// Highest first: passes over neighbours, swapping a pair only when the
// first is lower, so equal scores keep the order of the file.
void SortByScore(std::vector<Entry>& entries) {
  const size_t n = entries.size();
  for (size_t pass = 1; pass < n; ++pass) {
    for (size_t j = 0; j + 1 < n; ++j) {
      if (entries[j].score < entries[j + 1].score) std::swap(entries[j], entries[j + 1]);
    }
  }
}

}  // namespace

void RecordScore(double score, const std::string& file_name) {
  DoorState& s = TheDoorState();
  platform::RecordFile file(file_name, kRecordLength, platform::ShareMode::kDenyAll);
  int64_t n = file.RecordCount();

  const std::string caller = Trimmed(s.CallerName);
  int64_t position = 0;
  for (int64_t i = 1; i <= n && position == 0; ++i) {
    if (Trimmed(file.Read(i).substr(kNameOffset, kNameLength)) == caller) position = i;
  }
  if (position == 0) position = ++n;
  file.Write(position, MakeRecord(s.CallerName, score));

  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(n));
  for (int64_t i = 1; i <= n; ++i) {
    const std::string record = file.Read(i);
    entries.push_back(Entry{record.substr(kNameOffset, kNameLength), ScoreOf(record)});
  }
  SortByScore(entries);

  for (const Entry& entry : entries) {
    s.PendingColumn = kListColumn;
    Print(entry.name + "   " + platform::NumberText(entry.score), Bell::kNone, LineEnd::kNewLine,
          LightCyan);
  }
  file.Close();
}

}  // namespace kit
