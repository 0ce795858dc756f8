#include "platform/host/line_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/host/stream_line.h"
#include "platform/host/tcp_listener.h"
#include "platform/pc/uart.h"

namespace platform {
namespace {

struct Port {
  const char* variable;
  const char* default_value;
};
constexpr Port kPorts[2] = {
    {"PORTICO_COM1", "/dev/ttyS0"},
    {"PORTICO_COM2", "/dev/ttyS1"},
};
constexpr const char* kLineSpeedVariable = "PORTICO_LINE_SPEED";

constexpr std::string_view kTelnetSuffix = ",telnet";
constexpr std::string_view kFdPrefix = "fd:";
constexpr std::string_view kListenPrefix = "listen:";

template <typename T>
bool ParseNumber(std::string_view text, T max, T& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 0 && value <= max;
}

}  // namespace

std::optional<LineSpec> ParseLineSpec(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<LineSpec> {
    if (error) *error = why;
    return std::nullopt;
  };
  LineSpec line;
  if (const size_t comma = text.rfind(','); comma != std::string_view::npos) {
    if (text.substr(comma) != kTelnetSuffix) {
      return fail("unknown option \"" + std::string(text.substr(comma + 1)) + "\"");
    }
    line.telnet = true;
    text.remove_suffix(kTelnetSuffix.size());
  }
  if (text.empty() || text == "none") {
    if (line.telnet) return fail("telnet on no line");
    return line;
  }
  if (text == "stdio") {
    line.kind = LineSpec::Kind::kStdio;
  } else if (text.starts_with(kFdPrefix)) {
    line.kind = LineSpec::Kind::kDescriptor;
    if (!ParseNumber(text.substr(kFdPrefix.size()), 1 << 20, line.fd)) {
      return fail("\"" + std::string(text) + "\" is no descriptor number");
    }
  } else if (text.starts_with(kListenPrefix)) {
    line.kind = LineSpec::Kind::kListen;
    const std::string_view where = text.substr(kListenPrefix.size());
    const size_t colon = where.rfind(':');
    int port = 0;
    if (colon == std::string_view::npos || !ParseNumber(where.substr(colon + 1), 65535, port)) {
      return fail("\"" + std::string(text) + "\" needs listen:ADDR:PORT");
    }
    std::string_view address = where.substr(0, colon);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
      address = address.substr(1, address.size() - 2);
    }
    line.address = std::string(address);
    line.port = std::to_string(port);
  } else {
    line.kind = LineSpec::Kind::kDevice;
    line.path = std::string(text);
  }
  return line;
}

std::unique_ptr<LineBackEnd> OpenLine(const LineSpec& line, std::string_view name,
                                      std::ostream& err, std::string* error) {
  switch (line.kind) {
    case LineSpec::Kind::kNone:
      return nullptr;
    case LineSpec::Kind::kDevice:
      return StreamLine::OpenDevice(line.path, line.telnet, error);
    case LineSpec::Kind::kDescriptor:
      if (fcntl(line.fd, F_GETFD) < 0) {
        if (error) *error = "fd:" + std::to_string(line.fd) + ": " + std::strerror(errno);
        return nullptr;
      }
      return std::make_unique<StreamLine>(line.fd, line.fd, true, line.telnet);
    case LineSpec::Kind::kStdio:
      // The process's own stdin and stdout stay open when the line goes.
      return std::make_unique<StreamLine>(STDIN_FILENO, STDOUT_FILENO, false, line.telnet);
    case LineSpec::Kind::kListen: {
      auto listener = TcpListener::Open(line.address, line.port, error);
      if (!listener) return nullptr;
      err << name << ": waiting for a caller on " << listener->Where() << std::endl;
      UniqueFd caller = listener->Accept(error);
      if (!caller.valid()) return nullptr;
      const int fd = caller.Release();
      return std::make_unique<StreamLine>(fd, fd, true, line.telnet);
    }
  }
  return nullptr;
}

bool AttachLinesFromEnvironment(Machine& machine, const EnvironmentLookup& env, std::ostream& err) {
  bool good = true;
  LineSpec specs[2];
  bool set[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    const char* env_value = env(kPorts[i].variable);
    set[i] = env_value != nullptr;
    const char* value = env_value ? env_value : kPorts[i].default_value;
    std::string why;
    const auto line = ParseLineSpec(value, &why);
    if (!line) {
      err << kPorts[i].variable << ": bad value \"" << value << "\": " << why << std::endl;
      good = false;
    } else {
      specs[i] = *line;
    }
  }
  bool emulate = false;
  if (const char* speed = env(kLineSpeedVariable)) {
    const std::string_view text(speed);
    if (text == "emulate") {
      emulate = true;
    } else if (!text.empty() && text != "off") {
      err << kLineSpeedVariable << ": bad value \"" << text << "\": use emulate or off"
          << std::endl;
      good = false;
    }
  }
  if (!good) return false;

  for (int i = 0; i < 2; ++i) {
    machine.uart(i).EmulateLineSpeed(emulate);
    std::string why;
    auto line = OpenLine(specs[i], kPorts[i].variable, err, &why);
    if (!line && !why.empty() && set[i]) {
      err << kPorts[i].variable << ": " << why << "; COM" << i + 1 << " has no line" << std::endl;
    }
    machine.AttachLine(i, std::move(line));
  }
  return true;
}

bool AttachLinesFromEnvironment(Machine& machine) {
  return AttachLinesFromEnvironment(
      machine, [](const char* name) { return std::getenv(name); }, std::cerr);
}

}  // namespace platform
