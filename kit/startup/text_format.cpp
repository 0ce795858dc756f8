#include "kit/startup/text_format.h"

#include <algorithm>
#include <cmath>

#include "kit/startup/text_drop_files.h"
#include "platform/runtime/number_text.h"
#include "platform/runtime/numeric_value.h"

namespace kit {
namespace {

std::string_view WithoutLeadingBlanks(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view WithoutOuterBlanks(std::string_view text) {
  text = WithoutLeadingBlanks(text);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// An item that a reader by item takes whole from its line: no comma shifts
// what follows and no quote changes where it ends. Every line is whole when
// the file is read by line.
bool IsWholeItem(std::string_view line, bool whole_lines) {
  if (whole_lines) return true;
  const std::string_view item = WithoutLeadingBlanks(line);
  return line.find(',') == std::string_view::npos && (item.empty() || item.front() != '"');
}

std::string PadOrCut(std::string_view text, size_t width) {
  std::string fixed(text.substr(0, width));
  fixed.resize(width, ' ');
  return fixed;
}

TextValue TakeItem(platform::TextReader& in, Take take) {
  TextValue value;
  switch (take) {
    case Take::kLine:
      value.text = in.ReadLine();
      break;
    case Take::kItem:
      value.text = in.ReadItem();
      break;
    case Take::kNumber:
      value.number = in.ReadNumber();
      break;
  }
  return value;
}

}  // namespace

TextValue TakeFromLine(Take take, std::string line) {
  TextValue value;
  value.number = platform::NumericValue(line);
  if (take == Take::kLine) {
    value.text = std::move(line);
  } else {
    value.text = std::string(WithoutLeadingBlanks(line));
  }
  return value;
}

void TakeValues(platform::TextReader& in, const TextFormat& format,
                std::vector<TextValue>& values) {
  values.reserve(values.size() + format.fields.size());
  for (const TextField& field : format.fields) {
    values.push_back(format.whole_lines ? TakeFromLine(field.take, in.ReadLine())
                                        : TakeItem(in, field.take));
  }
}

bool HoldsSameValue(std::string_view old, const OwnedLine& line, bool whole_lines) {
  const bool whole = IsWholeItem(old, whole_lines);
  switch (line.form) {
    case Form::kLine:
      return old == line.text;
    case Form::kItem:
      return whole && WithoutLeadingBlanks(old) == line.text;
    case Form::kFixedItem:
      return whole && PadOrCut(WithoutLeadingBlanks(old), line.width) == line.text;
    case Form::kFixedLine:
      return PadOrCut(old, line.width) == line.text;
    case Form::kNumber: {
      // A number item also ends at a blank, so a blank inside would shift.
      const std::string_view number = WithoutOuterBlanks(old);
      return whole && !number.empty() &&
             (whole_lines || number.find(' ') == std::string_view::npos) &&
             platform::NumericValue(number) == platform::NumericValue(line.text);
    }
    case Form::kSwitch:
      return whole &&
             ParseDoorSysSwitch(std::string(old)).value == ParseDoorSysSwitch(line.text).value;
  }
  return false;
}

std::string NumberForm(int32_t value) {
  return platform::PrintNumberText(value);
}
std::string SingleForm(double value) {
  return platform::PrintNumberText(platform::ToSingle(value));
}
std::string DoubleForm(double value) {
  return platform::PrintNumberText(value);
}

double MinutesLeftForBbs() {
  return MinutesLeftNow();
}
double SecondsLeftForBbs() {
  return std::floor(SecondsLeftNow());
}

OwnedLine SwitchLine(int32_t value, bool yes_no) {
  if (yes_no) return {value != 0 ? "Y" : "N", Form::kSwitch};
  return {NumberForm(value), Form::kSwitch};
}

int32_t WholeNumber(double value) {
  return platform::ToInt32(value);
}

double TextNumber(const std::string& text) {
  return platform::NumericValue(text);
}

namespace text_format_internal {

OwnedLine WriteAsRead(const DoorState&, const TextValue& old, std::span<const TextValue>) {
  return {old.text, Form::kItem};
}

OwnedLine WriteLineAsRead(const DoorState&, const TextValue& old, std::span<const TextValue>) {
  return {old.text, Form::kLine};
}

OwnedLine WriteNumberAsRead(const DoorState&, const TextValue& old, std::span<const TextValue>) {
  return {DoubleForm(old.number), Form::kNumber};
}

}  // namespace text_format_internal

}  // namespace kit
