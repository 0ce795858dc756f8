// Feeds any text to the parsers of PORTICO_COM1 and PORTICO_COM2 and of
// PORTICO_CALLER_CHARSET: a value is taken or refused with a reason, never
// a crash; a refused option list refuses the line; each option taken is in
// the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host/line_options.h"
#include "platform/host/line_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto line = platform::ParseLineSpec(text, &error);
  if (!line && error.empty()) std::abort();
  if (line) {
    if (line->options.telnet && text.find("telnet") == std::string_view::npos) std::abort();
    if (line->options.charset != platform::CallerCharset::kCp437 &&
        text.find(platform::CallerCharsetName(line->options.charset)) == std::string_view::npos) {
      std::abort();
    }
    if (line->kind == platform::LineSpec::Kind::kNone && line->options != platform::LineOptions{}) {
      std::abort();
    }
  }
  const size_t comma = text.find(',');
  if (comma != std::string_view::npos) {
    std::string why;
    if (!platform::ParseLineOptions(text.substr(comma + 1), &why) && line) std::abort();
  }
  std::string why;
  const auto charset = platform::ParseCallerCharset(text, &why);
  if (!charset && why.empty()) std::abort();
  return 0;
}
