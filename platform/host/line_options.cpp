/*
 * Splits a comma-separated option list into a LineOptions value, or gives back nothing and a short
 * reason. ParseLineOptions walks the list name by name and stops at the first one it refuses, so
 * no partial result gets out. ParseCallerCharset runs the same walk, then narrows what it accepts
 * to a lone character set. In both, `error` may be null.
 */
#include "platform/host/line_options.h"

namespace platform {
namespace {

constexpr std::string_view kTelnet = "telnet";
constexpr CallerCharset kCharsets[] = {CallerCharset::kCp437, CallerCharset::kUtf8,
                                       CallerCharset::kAuto};

// A name as a message quotes it: cut short, control bytes as '?'.
std::string Quoted(std::string_view name) {
  constexpr size_t kShown = 24;
  std::string shown = "\"";
  for (const char c : name.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte < 0x20 || byte >= 0x7F ? '?' : c;
  }
  if (name.size() > kShown) shown += "...";
  return shown + "\"";
}

std::optional<CallerCharset> CharsetNamed(std::string_view name) {
  for (const CallerCharset charset : kCharsets) {
    if (name == CallerCharsetName(charset)) return charset;
  }
  return std::nullopt;
}

}  // namespace

std::optional<LineOptions> ParseLineOptions(std::string_view list, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<LineOptions> {
    if (error) *error = why;
    return std::nullopt;
  };
  LineOptions options;
  bool charset_given = false;
  for (;;) {
    const size_t comma = list.find(',');
    // With no comma left, substr(0, npos) takes the rest. In "telnet," the second pass finds an
    // empty name and refuses it.
    const std::string_view name = list.substr(0, comma);
    if (name.empty()) return fail("an empty option");
    if (name == kTelnet) {
      if (options.telnet) return fail("option \"telnet\" given twice");
      options.telnet = true;
    } else if (const auto charset = CharsetNamed(name)) {
      // The flag is needed because options.charset already starts as cp437, which looks the same
      // as a given "cp437".
      if (charset_given) {
        return fail(*charset == options.charset
                        ? "option " + Quoted(name) + " given twice"
                        : "two character sets, \"" +
                              std::string(CallerCharsetName(options.charset)) + "\" and " +
                              Quoted(name));
      }
      charset_given = true;
      options.charset = *charset;
    } else {
      return fail("unknown option " + Quoted(name) + " (use telnet, cp437, utf8 or auto)");
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return options;
}

std::optional<CallerCharset> ParseCallerCharset(std::string_view text, std::string* error) {
  // Answered first, since ParseLineOptions refuses an empty list.
  if (text.empty()) return CallerCharset::kCp437;
  const auto options = ParseLineOptions(text, error);
  if (!options) return std::nullopt;
  if (options->telnet || text.find(',') != std::string_view::npos) {
    if (error) *error = "use cp437, utf8 or auto";
    return std::nullopt;
  }
  return options->charset;
}

}  // namespace platform
