#include "kit/services/alert_settings.h"

#include <cstdint>
#include <string_view>

namespace kit {
namespace {

constexpr const char* kCommandVariable = "PORTICO_ALERT_COMMAND";
constexpr const char* kUrlVariable = "PORTICO_ALERT_URL";
constexpr const char* kCooldownVariable = "PORTICO_ALERT_COOLDOWN";
constexpr const char* kCaFileVariable = "PORTICO_ALERT_CA_FILE";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool HasControl(std::string_view text) {
  for (const char c : text) {
    const auto code = static_cast<uint8_t>(c);
    if ((code < 32 && !IsBlank(c)) || code == 127) return true;
  }
  return false;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i]))
      ++i;
    const size_t start = i;
    while (i < text.size() && !IsBlank(text[i]))
      ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string Named(const char* variable, const std::string& problem) {
  return std::string(variable) + ": " + problem;
}

bool ParseCommand(const char* value, const FindProgramFn& find_program, AlertSettings& settings,
                  std::string& error) {
  if (value == nullptr) return true;
  if (HasControl(value)) {
    error = Named(kCommandVariable, "holds a control character");
    return false;
  }
  std::vector<std::string> words = Words(value);
  if (words.empty()) return true;
  const std::string& name = words.front();
  if (name.find('/') != std::string::npos && name.front() != '/') {
    error =
        Named(kCommandVariable, "\"" + name + "\" is neither an absolute path nor a name on PATH");
    return false;
  }
  settings.program = find_program(name);
  if (settings.program.empty()) {
    error = Named(kCommandVariable, name.front() == '/'
                                        ? "\"" + name + "\" is not a program that can be run"
                                        : "no program \"" + name + "\" on PATH");
    return false;
  }
  settings.arguments = std::move(words);
  return true;
}

bool ParseKind(std::string_view text, PushKind& kind) {
  const std::string lower = Lower(text);
  for (const PushKind k :
       {PushKind::kNtfy, PushKind::kDiscord, PushKind::kSlack, PushKind::kJson}) {
    if (lower == PushKindName(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

bool ParsePushes(const char* value, AlertSettings& settings, std::string& error) {
  if (value == nullptr) return true;
  if (HasControl(value)) {
    error = Named(kUrlVariable, "holds a control character");
    return false;
  }
  int number = 0;
  for (const std::string& entry : Words(value)) {
    ++number;
    const std::string which = "entry " + std::to_string(number);
    const size_t colon = entry.find(':');
    PushTarget target;
    if (colon == std::string::npos ||
        !ParseKind(std::string_view(entry).substr(0, colon), target.kind)) {
      // The entry itself is not repeated: it may be a bare URL with a token.
      error =
          Named(kUrlVariable, which + " is not KIND:URL with KIND ntfy, discord, slack or json");
      return false;
    }
    target.url = entry.substr(colon + 1);
    const std::string scheme = Lower(target.url.substr(0, target.url.find(':')));
    const std::string kind = PushKindName(target.kind);
    if ((scheme != "http" && scheme != "https") || target.url.find("://") != scheme.size()) {
      error = Named(kUrlVariable,
                    which + " (" + kind + "): the URL must start with http:// or https://");
      return false;
    }
    target.host = UrlHost(target.url);
    if (target.host.empty()) {
      error = Named(kUrlVariable, which + " (" + kind + "): the URL names no host");
      return false;
    }
    settings.pushes.push_back(std::move(target));
  }
  return true;
}

bool ParseCooldown(const char* value, AlertSettings& settings, std::string& error) {
  if (value == nullptr) return true;
  std::vector<std::string> words = Words(value);
  if (words.empty()) return true;
  const std::string problem =
      "must be a whole number of seconds from 0 to " + std::to_string(kMaxAlertCooldown);
  if (words.size() != 1 || HasControl(value) || words[0].size() > 6) {
    error = Named(kCooldownVariable, problem);
    return false;
  }
  int seconds = 0;
  for (const char c : words[0]) {
    if (c < '0' || c > '9') {
      error = Named(kCooldownVariable, "\"" + words[0] + "\" " + problem);
      return false;
    }
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds > kMaxAlertCooldown) {
    error = Named(kCooldownVariable, "\"" + words[0] + "\" " + problem);
    return false;
  }
  settings.cooldown_seconds = seconds;
  return true;
}

bool ParseCaFile(const char* value, AlertSettings& settings, std::string& error) {
  if (value == nullptr || *value == '\0') return true;
  if (HasControl(value) || value[0] != '/') {
    error = Named(kCaFileVariable, "must be an absolute path");
    return false;
  }
  settings.ca_file = value;
  return true;
}

}  // namespace

const char* PushKindName(PushKind kind) {
  switch (kind) {
    case PushKind::kNtfy:
      return "ntfy";
    case PushKind::kDiscord:
      return "discord";
    case PushKind::kSlack:
      return "slack";
    case PushKind::kJson:
      return "json";
  }
  return "?";
}

std::string UrlHost(const std::string& url) {
  const size_t start = url.find("://");
  if (start == std::string::npos) return {};
  std::string_view authority(url);
  authority.remove_prefix(start + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    return close == std::string_view::npos ? std::string()
                                           : std::string(authority.substr(0, close + 1));
  }
  return Lower(authority.substr(0, authority.find(':')));
}

std::optional<AlertSettings> ParseAlertSettings(const AlertVariables& variables,
                                                const FindProgramFn& find_program,
                                                std::string& error) {
  AlertSettings settings;
  if (!ParseCommand(variables.command, find_program, settings, error) ||
      !ParsePushes(variables.url, settings, error) ||
      !ParseCooldown(variables.cooldown, settings, error) ||
      !ParseCaFile(variables.ca_file, settings, error)) {
    return std::nullopt;
  }
  return settings;
}

}  // namespace kit
