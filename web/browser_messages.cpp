/*
 * Translates between the page's text commands and typed values in one direction, and from door
 * data to JSON text in the other. ParsePageCommand matches a command word, has TakePid consume the
 * process id and then judges what is left of the text. The message builders join their parts with
 * Field and pass free text through JsonString, which relies on Utf8Length to tell valid sequences
 * from stray bytes. No state is kept between calls.
 */
#include "web/browser_messages.h"

#include <charconv>

namespace web {

namespace {

// A decimal process id at the start of `text`, consumed.
std::optional<int> TakePid(std::string_view& text) {
  int pid = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, pid);
  // from_chars accepts a minus sign, so the check for pid <= 0 is what refuses "-5"; a number too
  // large for int arrives as an error. On failure `text` is left as it was. From "12 ab" this
  // takes 12 and leaves " ab".
  if (ec != std::errc() || ptr == text.data() || pid <= 0) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(ptr - text.data()));
  return pid;
}

// The length of the UTF-8 sequence at `s[i]`, 0 when it is not one.
size_t Utf8Length(std::string_view s, size_t i) {
  // `i` must be below s.size(), since the first byte is read unchecked.
  const auto c = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  uint32_t cp = 0;
  if (c < 0x80) return 1;
  if ((c & 0xe0) == 0xc0) {
    n = 2;
    cp = c & 0x1f;
  } else if ((c & 0xf0) == 0xe0) {
    n = 3;
    cp = c & 0x0f;
  } else if ((c & 0xf8) == 0xf0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3f);
  }
  // Indexed by sequence length: the smallest code point that needs that many bytes. The bytes C0
  // 80 decode to 0, below 0x80, so this overlong form is refused; surrogates and values past
  // 0x10ffff are refused too.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

// `json_value` goes in unchanged, so a text must already have been through JsonString; numbers and
// true or false can be passed bare.
void Field(std::string& out, const char* name, std::string_view json_value, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += name;
  out += "\":";
  out += json_value;
}

}  // namespace

std::optional<PageCommand> ParsePageCommand(std::string_view text) {
  PageCommand command;
  if (text == "leave") {
    command.kind = PageCommand::Kind::kLeave;
    return command;
  }
  // The space belongs to each word, so "viewer 5" does not match "view ".
  static constexpr struct {
    std::string_view word;
    PageCommand::Kind kind;
  } kWords[] = {{"view ", PageCommand::Kind::kView},
                {"keys ", PageCommand::Kind::kKeys},
                {"answer ", PageCommand::Kind::kAnswer}};
  for (const auto& w : kWords) {
    if (!text.starts_with(w.word)) continue;
    text.remove_prefix(w.word.size());
    const std::optional<int> pid = TakePid(text);
    if (!pid) return std::nullopt;
    command.kind = w.kind;
    command.pid = *pid;
    if (w.kind == PageCommand::Kind::kKeys) {
      // One space separates the pid from the keys and at least one key must follow. Only that
      // space is removed: with two spaces after the pid, the second is the key.
      if (!text.starts_with(' ') || text.size() < 2) return std::nullopt;
      command.keys = std::string(text.substr(1));
      return command;
    }
    // view and answer allow nothing after the pid, so "view 12x" is refused.
    if (!text.empty()) return std::nullopt;
    return command;
  }
  return std::nullopt;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Length(text, i);
    // Only one byte is skipped, so a valid character right after a broken sequence is kept: E2 82
    // 41 gives two replacement characters and then A.
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (n > 1) {
      out.append(text.substr(i, n));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string HelloMessage(bool read_only) {
  return std::string("{\"type\":\"hello\",\"readOnly\":") + (read_only ? "true" : "false") + "}";
}

std::string NodesMessage(const std::vector<DoorEntry>& doors) {
  std::string out = "{\"type\":\"nodes\",\"nodes\":[";
  bool first = true;
  for (const DoorEntry& d : doors) {
    if (!first) out += ',';
    first = false;
    out += '{';
    Field(out, "pid", std::to_string(d.pid), true);
    Field(out, "node", std::to_string(d.node));
    Field(out, "program", JsonString(d.program));
    Field(out, "caller", JsonString(d.caller));
    Field(out, "bbs", JsonString(d.bbs));
    Field(out, "state", JsonString(d.state));
    Field(out, "reason", JsonString(d.reason));
    Field(out, "minutesLeft", std::to_string(d.minutes_left));
    Field(out, "rings", std::to_string(d.rings));
    Field(out, "viewers", std::to_string(d.viewers));
    out += '}';
  }
  out += "]}";
  return out;
}

std::string ScreenMessage(int pid, bool full, std::string_view escapes) {
  std::string out = "{\"type\":\"screen\"";
  Field(out, "pid", std::to_string(pid));
  Field(out, "full", full ? "true" : "false");
  Field(out, "data", JsonString(escapes));
  out += '}';
  return out;
}

std::string GoneMessage(int pid) {
  return "{\"type\":\"gone\",\"pid\":" + std::to_string(pid) + "}";
}

}  // namespace web
