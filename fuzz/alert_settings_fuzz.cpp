// Feeds any bytes to the parsers of the page alerts' outside input: the
// alert variables (the input split at NUL bytes into the command, the URLs,
// the cool-down and the CA file), a cool-down file's stamp, and the text
// making of caller text. None may crash, hang or grow without bound; every
// message about a URL must leave what follows the entry's kind out.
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
  if (!settings && error.rfind("PORTICO_ALERT_URL: ", 0) == 0) {
    // No message about a URL repeats what follows an entry's kind.
    const std::string fixed =
        "PORTICO_ALERT_URL: entry is not KIND:URL with KIND ntfy, discord, slack or json "
        "(): the URL must start with http:// or https:// names no host holds a control character";
    size_t at = 0;
    const std::string& urls = fields[1];
    while (at < urls.size()) {
      const size_t end = urls.find_first_of(" \t", at);
      const std::string entry = urls.substr(at, end == std::string::npos ? end : end - at);
      const size_t colon = entry.find(':');
      const std::string rest = colon == std::string::npos ? entry : entry.substr(colon + 1);
      if (rest.size() >= 12 && error.find(rest) != std::string::npos &&
          fixed.find(rest) == std::string::npos) {
        std::abort();
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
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
