// The options after a line in PORTICO_COM1 and PORTICO_COM2, and the
// caller's character set of a line a drop file hands over.
//
// A list of names separated by commas, in any order, each at most once:
// `telnet` (the line speaks telnet), and at most one character set:
// `cp437` (a BBS client; the default), `utf8`, or `auto` (the terminal is
// asked when the line opens). An empty name, an unknown one or one given
// twice is refused with a message saying which.
#ifndef PORTICO_PLATFORM_HOST_LINE_OPTIONS_H_
#define PORTICO_PLATFORM_HOST_LINE_OPTIONS_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/line.h"

namespace platform {

struct LineOptions {
  bool telnet = false;
  CallerCharset charset = CallerCharset::kCp437;
  bool operator==(const LineOptions&) const = default;
};

// The options of `list` ("telnet,utf8"); nothing, and what is wrong in
// `error`, for a bad list (an empty one has an empty name).
std::optional<LineOptions> ParseLineOptions(std::string_view list, std::string* error);

// A character set alone, as PORTICO_CALLER_CHARSET gives it; empty is
// the default, cp437.
std::optional<CallerCharset> ParseCallerCharset(std::string_view text, std::string* error);

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_LINE_OPTIONS_H_
