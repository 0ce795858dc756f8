// The text drop files (DOOR.SYS, CALLINFO.BBS, DORINFO1.DEF) described
// once each: a table of fields, one a line in the order of the file, that
// drives both the reader at start-up and the write-back at exit.
//
// A field says how its value is taken from the file, where the reader puts
// it, and how the write-back writes its line. The builders below bind a
// field of DoorState (or of its caller record) by member pointer, so its
// width comes from its type: a FixedText<N> is padded or cut to N, an
// int32_t written as a whole number, a double as a double.
//
// Two ways of reading a file:
// - by item, as the BBS's BASIC readers did (INPUT #): a comma ends an item,
//   so a comma inside a value shifts every later one; CALLINFO.BBS and
//   DORINFO1.DEF are read so;
// - by whole line (`whole_lines`): each value is its own line, a comma
//   never splits one; an item is its line less the leading blanks, a number
//   the line's numeric value. DOOR.SYS is read so: its writers put commas
//   inside lines (a conference list "1,2,3", a city "Town, ST").
//
// The write-back keeps an old line whose value did not change byte for byte
// (HoldsSameValue), so a line the door does not own a value of stays as the
// BBS wrote it.
#ifndef PORTICO_KIT_STARTUP_TEXT_FORMAT_H_
#define PORTICO_KIT_STARTUP_TEXT_FORMAT_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kit/startup/door_state.h"
#include "platform/runtime/text_reader.h"

namespace kit {

// How a value of a text drop file is taken.
enum class Take {
  kLine,    // every byte up to the line end
  kItem,    // leading blanks skipped, up to a comma or the line end
  kNumber,  // an item that also ends at a blank, read as a decimal number
};

struct TextValue {
  std::string text;   // kLine and kItem; with whole lines, every kind
  double number = 0;  // kNumber; with whole lines, every kind
};

// How an owned line is read back, which says whether the old line already
// holds the value to be written.
enum class Form {
  kLine,       // the whole line, as read
  kItem,       // an item: leading blanks skipped, up to a comma
  kFixedItem,  // an item into a fixed text of `width`
  kFixedLine,  // a whole line into a fixed text of `width`
  kNumber,     // a number
  kSwitch,     // DOOR.SYS switch: "Y" / "N" or a number
};

// A line as the write-back writes it.
struct OwnedLine {
  std::string text;
  Form form;
  size_t width = 0;
};

struct TextField {
  int line;  // where it sits when no comma shifts it
  Take take;
  // Into the door state at start-up; the value as taken.
  void (*read)(DoorState& state, const TextValue& value);
  // The line at exit, from the door state, the value the file holds now
  // (`old`) and, for a field that depends on another, every value of it.
  // None for a file that is never written back.
  OwnedLine (*write)(const DoorState& state, const TextValue& old,
                     std::span<const TextValue> file) = nullptr;
};

struct TextFormat {
  std::span<const TextField> fields;
  bool whole_lines = false;
};

// The values of `format` from `in`, one for each field, appended to
// `values`. When the source ends first it throws DosError 62 with the
// values before the end in `values`; the missing line is in.LineNumber().
void TakeValues(platform::TextReader& in, const TextFormat& format, std::vector<TextValue>& values);
// A whole line taken as `take`: kLine the line, kItem the line less its
// leading blanks; the number is the line's numeric value for every kind.
TextValue TakeFromLine(Take take, std::string line);

// Whether `old`, an owned line of the file, already holds `line`'s value as
// a reader of the format would take it.
bool HoldsSameValue(std::string_view old, const OwnedLine& line, bool whole_lines);

// Value forms of the write-back, as PRINT # writes numbers: the sign or a
// blank, the digits, a blank. Single is the single precision the minute
// fields are held in.
std::string NumberForm(int32_t value);
std::string SingleForm(double value);
std::string DoubleForm(double value);

// What is really left, from the log-off moment, as every write-back hands
// it back: whole minutes as the caller was shown them (a part of a minute
// counting, as the BBS's whole minutes were counted), and seconds without
// their fraction. Never below 0.
double MinutesLeftForBbs();
double SecondsLeftForBbs();

// A DOOR.SYS switch: "Y" / "N" when the file had letters, else a number.
OwnedLine SwitchLine(int32_t value, bool yes_no);

// Number conversions of the readers: to the nearest whole number (halves
// to even), clamped to 32 bits; the numeric value of a text.
int32_t WholeNumber(double value);
double TextNumber(const std::string& text);

// ---------------------------------------------------------------------------
// Field builders.

// A member of DoorState, or of its caller record.
template <auto Member>
struct OfState {
  static auto& Get(DoorState& s) { return s.*Member; }
  static const auto& Get(const DoorState& s) { return s.*Member; }
};
template <auto Member>
struct OfCaller {
  static auto& Get(DoorState& s) { return s.Caller.*Member; }
  static const auto& Get(const DoorState& s) { return s.Caller.*Member; }
};

namespace text_format_internal {

template <typename T>
struct IsFixedText : std::false_type {};
template <size_t N>
struct IsFixedText<FixedText<N>> : std::true_type {};

template <typename T>
void Store(T& field, const TextValue& v) {
  if constexpr (std::is_same_v<T, int32_t>) {
    field = WholeNumber(v.number);
  } else if constexpr (std::is_same_v<T, double>) {
    field = v.number;
  } else {
    static_assert(std::is_same_v<T, std::string> || IsFixedText<T>::value);
    field = v.text;
  }
}

template <typename T>
OwnedLine LineOf(const T& field, Take take) {
  if constexpr (std::is_same_v<T, int32_t>) {
    return {NumberForm(field), Form::kNumber};
  } else if constexpr (std::is_same_v<T, double>) {
    return {DoubleForm(field), Form::kNumber};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return {field, take == Take::kLine ? Form::kLine : Form::kItem};
  } else {
    static_assert(IsFixedText<T>::value);
    return {field.Text(), take == Take::kLine ? Form::kFixedLine : Form::kFixedItem, field.size()};
  }
}

template <typename Part>
void ReadPart(DoorState& s, const TextValue& v) {
  Store(Part::Get(s), v);
}
template <typename Part, Take kTake>
OwnedLine WritePart(const DoorState& s, const TextValue&, std::span<const TextValue>) {
  return LineOf(Part::Get(s), kTake);
}

inline void ReadNothing(DoorState&, const TextValue&) {}
OwnedLine WriteAsRead(const DoorState&, const TextValue& old, std::span<const TextValue>);
OwnedLine WriteLineAsRead(const DoorState&, const TextValue& old, std::span<const TextValue>);
OwnedLine WriteNumberAsRead(const DoorState&, const TextValue& old, std::span<const TextValue>);

}  // namespace text_format_internal

// A field read into `Part` and written back from it.
template <typename Part, Take kTake>
constexpr TextField Kept(int line) {
  return {line, kTake, text_format_internal::ReadPart<Part>,
          text_format_internal::WritePart<Part, kTake>};
}

// A field the door holds no value of: read (so that the file must have
// it), stored by `read` when given, and written back as the file holds it.
constexpr TextField Passed(int line, Take take,
                           void (*read)(DoorState&,
                                        const TextValue&) = text_format_internal::ReadNothing) {
  return {line, take, read,
          take == Take::kNumber ? text_format_internal::WriteNumberAsRead
          : take == Take::kLine ? text_format_internal::WriteLineAsRead
                                : text_format_internal::WriteAsRead};
}

}  // namespace kit

#endif  // PORTICO_KIT_STARTUP_TEXT_FORMAT_H_
