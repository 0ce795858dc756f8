/*
 * Fills a ServeConfig from the command line and two environment variables, and derives from it the
 * URL to open and whether an address is local. Arguments are handled left to right, each option
 * taking the next argument as its value, and the tokens are read only after all of them have
 * passed. The config is written as parsing goes on, so after a false return it may be partly
 * filled and only the problem text is of use.
 */
#include "web/serve_config.h"

#include <arpa/inet.h>

#include <charconv>

namespace web {

namespace {

// Splits at the last colon because IPv6 addresses contain colons: "[::1]:8023" gives "::1" and
// 8023. Without a colon both parts stay empty, which the checks below refuse.
bool ParseListen(const std::string& text, ServeConfig& config, std::string& problem) {
  const size_t colon = text.rfind(':');
  std::string address = colon == std::string::npos ? "" : text.substr(0, colon);
  const std::string port = colon == std::string::npos ? "" : text.substr(colon + 1);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  unsigned char raw[16];
  const bool ip = inet_pton(AF_INET, address.c_str(), raw) == 1 ||
                  inet_pton(AF_INET6, address.c_str(), raw) == 1;
  int number = 0;
  // The parse must reach the end of the text, so "80x" fails, and the int keeps 70000 intact for
  // the range check.
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (!ip || port.empty() || ec != std::errc() || end != port.data() + port.size() || number < 0 ||
      number > 65535) {
    problem =
        "--listen takes ADDR:PORT with an IP address (IPv6 as [ADDR]:PORT) and a port "
        "0-65535, not \"" +
        text + "\"";
    return false;
  }
  config.address = address;
  config.port = static_cast<uint16_t>(number);
  return true;
}

}  // namespace

bool ParseServeConfig(const std::vector<std::string>& args, GetEnv getenv, ServeConfig& config,
                      std::string& problem) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--listen" || arg == "--origin") {
      if (i + 1 >= args.size()) {
        problem = arg + " needs a value";
        return false;
      }
      const std::string& value = args[++i];
      if (arg == "--listen" && !ParseListen(value, config, problem)) return false;
      if (arg == "--origin") {
        if (!(value.starts_with("http://") || value.starts_with("https://")) ||
            value.back() == '/') {
          problem = "--origin takes a scheme and host such as https://bbs.example.org, not \"" +
                    value + "\"";
          return false;
        }
        config.origins.push_back(value);
      }
      continue;
    }
    problem = "unknown argument \"" + arg + "\"";
    return false;
  }
  const char* full = getenv("PORTICO_WEB_TOKEN");
  const char* look = getenv("PORTICO_WEB_READONLY_TOKEN");
  // Stored before the full token is examined, because each check is given the other token as well.
  config.tokens.read_only = look ? look : "";
  // A variable that is set but empty counts as unset.
  if (full && *full) {
    config.tokens.full = full;
    problem = TokenProblem("PORTICO_WEB_TOKEN", config.tokens.full, config.tokens.read_only);
    if (!problem.empty()) return false;
  } else {
    config.tokens.full = RandomHex(16);
    config.token_made = true;
  }
  if (look && *look) {
    problem =
        TokenProblem("PORTICO_WEB_READONLY_TOKEN", config.tokens.read_only, config.tokens.full);
    if (!problem.empty()) return false;
  }
  return true;
}

std::string ServeUrl(const ServeConfig& config) {
  const bool v6 = config.address.find(':') != std::string::npos;
  // The port is printed as stored, so a config still holding 0 gives ":0/".
  return "http://" + (v6 ? "[" + config.address + "]" : config.address) + ":" +
         std::to_string(config.port) + "/";
}

bool IsLoopback(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return address == "::1";
}

}  // namespace web
