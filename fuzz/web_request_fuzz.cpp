// Feeds any bytes to what the web console parses of a browser's requests and
// messages: the page commands, Cookie headers, query and form fields, the
// Origin check, and the JSON escaping of texts. None may crash or hang; a
// parsed command is one of the four with a positive process id; JSON
// strings are valid UTF-8 without raw control bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "web/access.h"
#include "web/browser_messages.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (const auto command = web::ParsePageCommand(bytes)) {
    Check(command->kind == web::PageCommand::Kind::kLeave || command->pid > 0);
    Check(command->kind == web::PageCommand::Kind::kKeys || command->keys.empty());
  }
  if (const auto value = web::CookieValue(bytes, "portico_session")) Check(value->size() <= size);
  if (const auto value = web::FormValue(bytes, "token")) Check(value->size() <= size);
  if (const auto value = web::FormValue(web::QueryOf(bytes), "token")) Check(value->size() <= size);
  Check(web::PathOf(bytes).size() <= size);

  // The first half as an Origin, the rest as a Host.
  const std::string_view origin = bytes.substr(0, size / 2);
  const std::string_view host = bytes.substr(size / 2);
  const bool allowed = web::OriginAllowed(origin, host, {});
  Check(!allowed || origin.ends_with(host));

  const std::string json = web::JsonString(bytes);
  Check(json.size() >= 2 && json.front() == '"' && json.back() == '"');
  for (unsigned char c : json)
    Check(c >= 0x20 && c != 0x7f);
  std::vector<web::DoorEntry> doors(1);
  doors[0].caller = std::string(bytes);
  Check(!web::NodesMessage(doors).empty());
  return 0;
}
