// What `portico-console serve` is told: its command line and environment.
//
//   --listen ADDR:PORT          where to listen (default 127.0.0.1:8023;
//                               IPv6 as [ADDR]:PORT; port 0 takes any
//                               free one)
//   --origin URL                an origin pages may also come from: the
//                               address of a reverse proxy (repeatable)
//   PORTICO_WEB_TOKEN           the token; when unset one is made at start
//   PORTICO_WEB_READONLY_TOKEN  a second token that only watches
//
// Tokens must be at least kMinTokenLength printable ASCII characters, and
// the two must differ.
#ifndef PORTICO_WEB_SERVE_CONFIG_H_
#define PORTICO_WEB_SERVE_CONFIG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "web/access.h"

namespace web {

struct ServeConfig {
  std::string address = "127.0.0.1";
  uint16_t port = 8023;
  std::vector<std::string> origins;
  Tokens tokens;
  bool token_made = false;  // made here, to be shown once
};

using GetEnv = const char* (*)(const char*);

// The configuration, or false with `problem` naming the option or variable.
bool ParseServeConfig(const std::vector<std::string>& args, GetEnv getenv, ServeConfig& config,
                      std::string& problem);

// The URL pages are opened at ("http://127.0.0.1:8023/", "http://[::1]:8023/").
std::string ServeUrl(const ServeConfig& config);

// Whether the address is this machine's own (127.0.0.0/8, ::1).
bool IsLoopback(const std::string& address);

}  // namespace web

#endif  // PORTICO_WEB_SERVE_CONFIG_H_
