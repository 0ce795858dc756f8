// Feeds any bytes to the parsers of the page alerts' outside input: the
// alert variables (the input split at NUL bytes into the command, the URLs,
// the cool-down and the CA file), a cool-down file's stamp, and the text
// making of caller text. None may crash, hang or grow without bound; every
// message must leave a URL's secrets out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/services/alert_cooldown.h"
#include "kit/services/alert_settings.h"
#include "kit/services/alert_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields(4);
  size_t field = 0;
  for (const char c : input) {
    if (c == '\0' && field + 1 < fields.size()) {
      ++field;
    } else {
      fields[field] += c;
    }
  }
  kit::AlertVariables variables;
  variables.command = fields[0].c_str();
  variables.url = fields[1].c_str();
  variables.cooldown = fields[2].c_str();
  variables.ca_file = fields[3].c_str();
  std::string error;
  const std::optional<kit::AlertSettings> settings = kit::ParseAlertSettings(
      variables, [](const std::string& name) { return name.size() < 8 ? "/bin/" + name : ""; },
      error);
  if (settings) {
    if (settings->cooldown_seconds < 0 || settings->cooldown_seconds > kit::kMaxAlertCooldown)
      std::abort();
    for (const kit::PushTarget& target : settings->pushes) {
      if (target.host.empty() || target.host.find('@') != std::string::npos) std::abort();
    }
  } else if (error.empty()) {
    std::abort();
  } else {
    // Only the command and the cool-down are repeated in messages; the
    // message about a URL's form names the schemes it wants.
    std::string shown = error;
    const std::string schemes = "http:// or https://";
    for (size_t at; (at = shown.find(schemes)) != std::string::npos;)
      shown.erase(at, schemes.size());
    if (shown.find("://") != std::string::npos && fields[0].find("://") == std::string::npos &&
        fields[2].find("://") == std::string::npos)
      std::abort();
  }
  kit::ParseAlertStamp(input);
  kit::UrlHost(input);
  const std::string safe = kit::SafeText(input);
  for (const char c : safe) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127) std::abort();
  }
  kit::JsonString(safe);
  return 0;
}
