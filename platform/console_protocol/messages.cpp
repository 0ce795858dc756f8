/*
 * Converts between typed messages and length-prefixed bytes. Encode reserves the length, writes
 * the type and lets BodyWriter add the fields, then fills the length in. In the other direction,
 * Feed collects bytes and Next cuts out one frame at a time, which DecodeBody reads through a
 * bounds-checked Reader. BodyWriter and DecodeBody must agree on the order and width of every
 * field. The first error is kept and ends decoding for that decoder.
 */
#include "platform/console_protocol/messages.h"

#include <cstring>

namespace platform::console_protocol {
namespace {

// Size of the length prefix, which the length itself does not count.
constexpr size_t kHeader = 4;

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void U8(uint32_t v) { out_ += static_cast<char>(v & 0xFF); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void I64(int64_t v) {
    const auto u = static_cast<uint64_t>(v);
    U32(static_cast<uint32_t>(u));
    U32(static_cast<uint32_t>(u >> 32));
  }
  void Text(std::string_view text) {
    // Cutting here keeps the size within its 16-bit field and within what Reader::Text accepts.
    text = text.substr(0, kMaxText);
    U16(static_cast<uint32_t>(text.size()));
    out_.append(text);
  }
  void Raw(std::string_view bytes) { out_.append(bytes); }
  void Cells(const Cell* cells, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      U8(cells[i].ch);
      U8(cells[i].attr);
    }
  }

 private:
  std::string& out_;
};

// Reads a body; any read past its end marks it bad and gives zeros.
class Reader {
 public:
  // The body is a view of the decoder's buffer, so that buffer must not change while a Reader is
  // in use.
  explicit Reader(std::string_view body) : body_(body) {}
  bool bad() const { return bad_; }
  std::string_view Rest() {
    std::string_view rest = body_.substr(at_);
    at_ = body_.size();
    return rest;
  }
  uint32_t U8() {
    if (at_ + 1 > body_.size()) {
      // The flag stays set, so callers can read several fields and test bad() once before using
      // the result.
      bad_ = true;
      return 0;
    }
    return static_cast<uint8_t>(body_[at_++]);
  }
  uint32_t U16() { return U8() | (U8() << 8); }
  uint32_t U32() { return U16() | (U16() << 16); }
  int64_t I64() {
    const uint64_t low = U32();
    const uint64_t high = U32();
    return static_cast<int64_t>(low | (high << 32));
  }
  std::string Text() {
    const size_t length = U16();
    // A text over the limit is refused here, not cut as it is on writing. Testing bad_ first keeps
    // a length made of missing bytes from being used.
    if (bad_ || length > kMaxText || at_ + length > body_.size()) {
      bad_ = true;
      return {};
    }
    std::string text(body_.substr(at_, length));
    at_ += length;
    return text;
  }
  Cell TakeCell() {
    Cell cell;
    cell.ch = static_cast<uint8_t>(U8());
    cell.attr = static_cast<uint8_t>(U8());
    return cell;
  }

 private:
  std::string_view body_;
  size_t at_ = 0;
  bool bad_ = false;
};

// std::visit picks the overload for the message held, so a new alternative in Message needs one
// here to compile.
struct BodyWriter {
  Writer& w;
  void operator()(const DoorHello& m) {
    w.U16(m.version);
    w.U32(m.pid);
    w.U16(m.node);
    w.Text(m.program);
  }
  void operator()(const Refused& m) { w.Text(m.reason); }
  void operator()(const ScreenMessage& m) {
    w.U8(kRows);
    w.U8(kCols);
    w.U8(static_cast<uint32_t>(m.image.cursor_row));
    w.U8(static_cast<uint32_t>(m.image.cursor_col));
    for (const auto& row : m.image.cells)
      w.Cells(row.data(), row.size());
  }
  void operator()(const DiffMessage& m) {
    w.U8(static_cast<uint32_t>(m.diff.cursor_row));
    w.U8(static_cast<uint32_t>(m.diff.cursor_col));
    w.U16(static_cast<uint32_t>(m.diff.runs.size()));
    for (const CellRun& run : m.diff.runs) {
      w.U8(static_cast<uint32_t>(run.row));
      w.U8(static_cast<uint32_t>(run.col));
      // One byte is enough because a run never crosses a row's end, so it has at most 80 cells.
      w.U8(static_cast<uint32_t>(run.cells.size()));
      w.Cells(run.cells.data(), run.cells.size());
    }
  }
  void operator()(const Beep&) {}
  void operator()(const DoorStatus& m) {
    w.U8(static_cast<uint32_t>(m.activity));
    w.U16(m.node);
    // An unknown value of -1 travels as 0xFFFFFFFF, and the cast to int32_t in DecodeBody turns it
    // back into -1.
    w.U32(static_cast<uint32_t>(m.minutes_left));
    w.I64(m.since);
    w.U16(m.viewers);
    w.Text(m.program);
    w.Text(m.caller);
    w.Text(m.bbs_kind);
    w.Text(m.reason);
  }
  void operator()(const ViewerHello& m) {
    w.U16(m.version);
    w.U8(static_cast<uint32_t>(m.mode));
  }
  // The cut matches the size limit DecodeBody puts on input, so an encoded input is not refused
  // for its length.
  void operator()(const Input& m) { w.Raw(std::string_view(m.bytes).substr(0, kMaxText)); }
  void operator()(const Key& m) { w.Raw(std::string_view(m.text).substr(0, 2)); }
};

// TypeOf indexes this table with the variant's index, so the order must be that of the
// alternatives in Message. Next also uses it as the list of known types.
constexpr Type kTypes[] = {Type::kDoorHello,   Type::kRefused, Type::kScreen,
                           Type::kDiff,        Type::kBeep,    Type::kState,
                           Type::kViewerHello, Type::kInput,   Type::kKey};

// The body of a known type; a reason in `error` when it is malformed.
std::optional<Message> DecodeBody(Type type, std::string_view body, std::string& error) {
  Reader r(body);
  std::optional<Message> message;
  switch (type) {
    case Type::kDoorHello: {
      DoorHello m;
      m.version = static_cast<uint16_t>(r.U16());
      m.pid = r.U32();
      m.node = static_cast<uint16_t>(r.U16());
      m.program = r.Text();
      message = std::move(m);
      break;
    }
    case Type::kRefused:
      message = Refused{r.Text()};
      break;
    case Type::kScreen: {
      ScreenMessage m;
      const uint32_t rows = r.U8();
      const uint32_t cols = r.U8();
      m.image.cursor_row = static_cast<int>(r.U8());
      m.image.cursor_col = static_cast<int>(r.U8());
      // The range test applies only to fields that were really read; a short body falls through to
      // the common check at the end and is reported as short.
      if (!r.bad() && (rows != kRows || cols != kCols || m.image.cursor_row >= kRows ||
                       m.image.cursor_col >= kCols)) {
        error = "a screen of another size or with its cursor off it";
        return std::nullopt;
      }
      // The loop has a fixed size, so a short body merely fills the remaining cells with zeros
      // before it is rejected.
      for (auto& row : m.image.cells) {
        for (Cell& cell : row)
          cell = r.TakeCell();
      }
      message = std::move(m);
      break;
    }
    case Type::kDiff: {
      DiffMessage m;
      m.diff.cursor_row = static_cast<int>(r.U8());
      m.diff.cursor_col = static_cast<int>(r.U8());
      const uint32_t count = r.U16();
      // No bad() test is needed here: missing bytes read as 0, which is in range, and the final
      // check still refuses the message.
      if (m.diff.cursor_row >= kRows || m.diff.cursor_col >= kCols) {
        error = "a cursor off the screen";
        return std::nullopt;
      }
      // Stopping at the first failed read keeps a large count with little data behind it from
      // looping up to 65535 times.
      for (uint32_t i = 0; i < count && !r.bad(); ++i) {
        CellRun run;
        run.row = static_cast<int>(r.U8());
        run.col = static_cast<int>(r.U8());
        const uint32_t length = r.U8();
        if (r.bad()) break;
        // A run may end exactly at the edge: column 78 with length 2 gives 80 and passes, while
        // length 3 is refused. Empty runs are refused too.
        if (run.row >= kRows || length == 0 || run.col + length > kCols) {
          error = "a run of cells off the screen";
          return std::nullopt;
        }
        run.cells.reserve(length);
        for (uint32_t c = 0; c < length; ++c)
          run.cells.push_back(r.TakeCell());
        m.diff.runs.push_back(std::move(run));
      }
      message = std::move(m);
      break;
    }
    case Type::kBeep:
      message = Beep{};
      break;
    case Type::kState: {
      DoorStatus m;
      const uint32_t activity = r.U8();
      m.node = static_cast<uint16_t>(r.U16());
      m.minutes_left = static_cast<int32_t>(r.U32());
      m.since = r.I64();
      m.viewers = static_cast<uint16_t>(r.U16());
      m.program = r.Text();
      m.caller = r.Text();
      m.bbs_kind = r.Text();
      m.reason = r.Text();
      // Checked before the cast, so a decoded message holds a named activity. kLastActivity has to
      // follow any addition to the enum.
      if (!r.bad() && activity > kLastActivity) {
        error = "an unknown activity";
        return std::nullopt;
      }
      m.activity = static_cast<Activity>(activity);
      message = std::move(m);
      break;
    }
    case Type::kViewerHello: {
      ViewerHello m;
      m.version = static_cast<uint16_t>(r.U16());
      const uint32_t mode = r.U8();
      // This relies on kQuery being the highest mode.
      if (!r.bad() && mode > static_cast<uint32_t>(Mode::kQuery)) {
        error = "an unknown viewer mode";
        return std::nullopt;
      }
      m.mode = static_cast<Mode>(mode);
      message = std::move(m);
      break;
    }
    case Type::kInput: {
      const std::string_view bytes = r.Rest();
      if (bytes.size() > kMaxText) {
        error = "an input longer than " + std::to_string(kMaxText) + " bytes";
        return std::nullopt;
      }
      message = Input{std::string(bytes)};
      break;
    }
    case Type::kKey: {
      const std::string_view text = r.Rest();
      // Two bytes are accepted only when the first is 0, the mark of a scan code.
      if (text.empty() || text.size() > 2 || (text.size() == 2 && text[0] != '\0')) {
        error = "a key text that is neither a character nor 0 and a scan code";
        return std::nullopt;
      }
      message = Key{std::string(text)};
      break;
    }
  }
  // Catches short bodies for all types at once and discards the message built from zeros.
  if (r.bad()) {
    error = "a message shorter than its fields";
    return std::nullopt;
  }
  return message;
}

Type TypeOf(const Message& message) {
  return kTypes[message.index()];
}

}  // namespace

const char* ActivityName(Activity activity) {
  switch (activity) {
    case Activity::kRunning:
      return "running";
    case Activity::kWaiting:
      return "waiting";
    case Activity::kRinging:
      return "ringing";
    case Activity::kChat:
      return "chat";
    case Activity::kEnded:
      return "ended";
  }
  return "?";
}

void Encode(const Message& message, std::string& out) {
  // The output may already hold earlier messages, so the length is measured and patched from this
  // position.
  const size_t start = out.size();
  out.append(kHeader, '\0');
  Writer w(out);
  w.U8(static_cast<uint32_t>(TypeOf(message)));
  std::visit(BodyWriter{w}, message);
  // Counts the type byte and the body. A Beep has only its type, so it becomes 1 0 0 0 5.
  const auto length = static_cast<uint32_t>(out.size() - start - kHeader);
  for (size_t i = 0; i < kHeader; ++i) {
    out[start + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
}

void MessageDecoder::Feed(std::string_view bytes) {
  if (Failed()) return;
  // When everything has been consumed, the buffer is reset without moving any bytes.
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<Message> MessageDecoder::Next() {
  while (!Failed()) {
    const std::string_view pending = std::string_view(buffer_).substr(start_);
    if (pending.size() < kHeader) break;
    uint32_t length = 0;
    for (size_t i = 0; i < kHeader; ++i) {
      length |= static_cast<uint32_t>(static_cast<uint8_t>(pending[i])) << (8 * i);
    }
    // Zero leaves no room for a type byte. Testing the limit before waiting for the body stops a
    // huge announced length from making the buffer grow towards it.
    if (length == 0 || length > kMaxMessage) {
      error_ = "a message length of " + std::to_string(length) + " bytes";
      break;
    }
    // Nothing is consumed yet, so the next call reads the same header again once more bytes have
    // come.
    if (pending.size() < kHeader + length) break;
    const auto type = static_cast<Type>(static_cast<uint8_t>(pending[kHeader]));
    const std::string_view body = pending.substr(kHeader + 1, length - 1);
    // The frame is consumed before its type is looked at, which lets an unknown one be skipped by
    // simply continuing. The buffer itself stays unchanged because body still points into it.
    start_ += kHeader + length;
    bool known = false;
    for (Type t : kTypes)
      known |= t == type;
    if (!known) continue;  // a newer peer's message
    std::optional<Message> message = DecodeBody(type, body, error_);
    if (message) {
      // What is left moves to the front, so the buffer holds at most one
      // message besides what the next Feed brings.
      if (start_ > kMaxMessage) {
        // Erasing shifts the remaining bytes, so it waits until more than kMaxMessage consumed
        // bytes have piled up. The message owns copies of its data and is not affected.
        buffer_.erase(0, start_);
        start_ = 0;
      }
      return message;
    }
    // Without an error text Failed() would be false and the loop would carry on after a rejected
    // message.
    if (error_.empty()) error_ = "a malformed message";
  }
  if (Failed()) {
    // The bytes after a failure cannot be split into frames reliably, so they are dropped; error_
    // remains, and Feed then ignores further input.
    buffer_.clear();
    buffer_.shrink_to_fit();
    start_ = 0;
  }
  return std::nullopt;
}

}  // namespace platform::console_protocol
