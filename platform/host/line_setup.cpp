#include "platform/host/line_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host/deferred_line.h"
#include "platform/host/stream_line.h"
#include "platform/host/tcp_listener.h"
#include "platform/line_handover.h"
#include "platform/pc/uart.h"

namespace platform {
namespace {

struct Port {
  const char* variable;
  const char* name;
};
constexpr Port kPorts[2] = {
    {"PORTICO_COM1", "COM1"},
    {"PORTICO_COM2", "COM2"},
};
constexpr const char* kLineSpeedVariable = "PORTICO_LINE_SPEED";
constexpr const char* kCallerCharsetVariable = "PORTICO_CALLER_CHARSET";

constexpr std::string_view kFdPrefix = "fd:";
constexpr std::string_view kListenPrefix = "listen:";
constexpr std::string_view kConnectPrefix = "connect:";

template <typename T>
bool ParseNumber(std::string_view text, T max, T& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 0 && value <= max;
}

// The start of a small file of the kernel's (/proc, /sys); empty when it
// cannot be read.
std::string ReadKernelFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[1024];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
  }
  if (n > 0) text.assign(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// The words of `text`, as blanks and line ends separate them.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(" \t\n", at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(text.find_first_of(" \t\n", start), text.size());
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

// A whole word as a number; false when it is none.
bool WordNumber(std::string_view word, long& value) {
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  return ec == std::errc() && end == word.data() + word.size();
}

// Whether the device is there and this process may open it, found without
// opening it: the first open of a serial port raises DTR and RTS, and the
// last close may drop them again.
bool DeviceLooksUsable(const std::string& path, dev_t* device) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) return false;
  *device = st.st_rdev;
  // A serial port that the kernel gave a node but found no UART for says
  // so in its type (0, unknown): nothing can pass through it.
  // The words point into the text, which must outlive them.
  const std::string text = ReadKernelFile("/sys/dev/char/" + std::to_string(major(st.st_rdev)) +
                                          ":" + std::to_string(minor(st.st_rdev)) + "/type");
  const std::vector<std::string_view> type = Words(text);
  long uart_type = -1;
  return type.empty() || !WordNumber(type[0], uart_type) || uart_type != 0;
}

// Whether `device` is this process's controlling terminal, as the kernel
// keeps it in /proc/self/stat (field 7, tty_nr: minor bits 0-7 and 20-31,
// major bits 8-19), read without opening any terminal.
bool IsControllingTerminalDevice(dev_t device) {
  const std::string stat = ReadKernelFile("/proc/self/stat");
  // The command name in parentheses may hold blanks; the fields after it
  // are state, ppid, pgrp, session, tty_nr.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return false;
  const std::vector<std::string_view> fields = Words(std::string_view(stat).substr(name_end + 1));
  long tty_nr = 0;
  if (fields.size() < 5 || !WordNumber(fields[4], tty_nr) || tty_nr == 0) return false;
  const unsigned long nr = static_cast<unsigned long>(tty_nr);
  const unsigned long tty_major = (nr >> 8) & 0xFFF;
  const unsigned long tty_minor = (nr & 0xFF) | ((nr >> 12) & 0xFFF00);
  return major(device) == tty_major && minor(device) == tty_minor;
}

// The line behind a port whose variable is unset: nothing when the default
// device is not there, else a line that opens the device when first used.
std::unique_ptr<LineBackEnd> DefaultLine(const std::string& path, int index, ErrorSink& err) {
  dev_t device = 0;
  if (!DeviceLooksUsable(path, &device)) return nullptr;
  if (IsControllingTerminalDevice(device)) return StreamLine::OpenDevice(path, {}, nullptr);
  const Port& port = kPorts[index];
  return std::make_unique<DeferredLine>(
      [path](std::string* error) { return StreamLine::OpenDevice(path, {}, error); },
      [&err, port](const std::string& why) {
        err.Line(std::string(port.variable) + ": " + why + "; " + port.name + " has no carrier");
      });
}

// "ADDR:PORT" after a prefix, with an IPv6 address in brackets.
bool ParseAddress(std::string_view where, LineSpec& line) {
  const size_t colon = where.rfind(':');
  int port = 0;
  if (colon == std::string_view::npos || !ParseNumber(where.substr(colon + 1), 65535, port)) {
    return false;
  }
  std::string_view address = where.substr(0, colon);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  }
  line.address = std::string(address);
  line.port = std::to_string(port);
  return true;
}

}  // namespace

std::optional<LineSpec> ParseLineSpec(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<LineSpec> {
    if (error) *error = why;
    return std::nullopt;
  };
  LineSpec line;
  if (const size_t comma = text.find(','); comma != std::string_view::npos) {
    const auto options = ParseLineOptions(text.substr(comma + 1), error);
    if (!options) return std::nullopt;
    line.options = *options;
    text = text.substr(0, comma);
    if (text.empty() || text == "none") return fail("options on no line");
  }
  if (text.empty() || text == "none") return line;
  if (text == "stdio") {
    line.kind = LineSpec::Kind::kStdio;
  } else if (text.starts_with(kFdPrefix)) {
    line.kind = LineSpec::Kind::kDescriptor;
    if (!ParseNumber(text.substr(kFdPrefix.size()), 1 << 20, line.fd)) {
      return fail("\"" + std::string(text) + "\" is no descriptor number");
    }
  } else if (text.starts_with(kListenPrefix)) {
    line.kind = LineSpec::Kind::kListen;
    if (!ParseAddress(text.substr(kListenPrefix.size()), line)) {
      return fail("\"" + std::string(text) + "\" needs listen:ADDR:PORT");
    }
  } else if (text.starts_with(kConnectPrefix)) {
    line.kind = LineSpec::Kind::kConnect;
    if (!ParseAddress(text.substr(kConnectPrefix.size()), line) || line.address.empty() ||
        line.port == "0") {
      return fail("\"" + std::string(text) + "\" needs connect:ADDR:PORT");
    }
  } else {
    line.kind = LineSpec::Kind::kDevice;
    line.path = std::string(text);
  }
  return line;
}

std::unique_ptr<LineBackEnd> OpenLine(const LineSpec& line, std::string_view name, ErrorSink& err,
                                      std::string* error) {
  switch (line.kind) {
    case LineSpec::Kind::kNone:
      return nullptr;
    case LineSpec::Kind::kDevice:
      return StreamLine::OpenDevice(line.path, line.options, error);
    case LineSpec::Kind::kDescriptor:
      if (fcntl(line.fd, F_GETFD) < 0) {
        if (error) *error = "fd:" + std::to_string(line.fd) + ": " + std::strerror(errno);
        return nullptr;
      }
      return std::make_unique<StreamLine>(line.fd, line.fd, true, line.options);
    case LineSpec::Kind::kStdio:
      // The process's own stdin and stdout stay open when the line goes.
      return std::make_unique<StreamLine>(STDIN_FILENO, STDOUT_FILENO, false, line.options);
    case LineSpec::Kind::kListen: {
      auto listener = TcpListener::Open(line.address, line.port, error);
      if (!listener) return nullptr;
      err.Line(std::string(name) + ": waiting for a caller on " + listener->Where());
      UniqueFd caller = listener->Accept(error);
      if (!caller.valid()) return nullptr;
      const int fd = caller.Release();
      return std::make_unique<StreamLine>(fd, fd, true, line.options);
    }
    case LineSpec::Kind::kConnect: {
      UniqueFd host = TcpConnect(line.address, line.port, kConnectTimeoutMillis, error);
      if (!host.valid()) return nullptr;
      const int fd = host.Release();
      return std::make_unique<StreamLine>(fd, fd, true, line.options);
    }
  }
  return nullptr;
}

bool AttachLinesFromEnvironment(Machine& machine, const EnvironmentLookup& env, ErrorSink& err,
                                const DefaultDevices& defaults) {
  bool good = true;
  LineSpec specs[2];
  bool set[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    const char* value = env(kPorts[i].variable);
    set[i] = value != nullptr;
    if (!set[i]) {
      if (!defaults.com[i].empty()) {
        specs[i].kind = LineSpec::Kind::kDevice;
        specs[i].path = defaults.com[i];
      }
      continue;
    }
    std::string why;
    const auto line = ParseLineSpec(value, &why);
    if (!line) {
      err.Line(std::string(kPorts[i].variable) + ": bad value \"" + value + "\": " + why);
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
      err.Line(std::string(kLineSpeedVariable) + ": bad value \"" + std::string(text) +
               "\": use emulate or off");
      good = false;
    }
  }
  HostLineSettings settings;
  settings.com1_set = set[0];
  if (const char* charset = env(kCallerCharsetVariable)) {
    std::string why;
    if (const auto parsed = ParseCallerCharset(charset, &why)) {
      settings.handed_over_charset = *parsed;
    } else {
      err.Line(std::string(kCallerCharsetVariable) + ": bad value \"" + charset + "\": " + why);
      good = false;
    }
  }
  if (!good) return false;
  SetHostLineSettings(machine, settings);

  for (int i = 0; i < 2; ++i) {
    machine.uart(i).EmulateLineSpeed(emulate);
    std::unique_ptr<LineBackEnd> line;
    if (set[i]) {
      std::string why;
      line = OpenLine(specs[i], kPorts[i].variable, err, &why);
      if (!line && !why.empty()) {
        err.Line(std::string(kPorts[i].variable) + ": " + why + "; COM" + std::to_string(i + 1) +
                 " has no line");
      }
    } else if (specs[i].kind == LineSpec::Kind::kDevice) {
      line = DefaultLine(specs[i].path, i, err);
    }
    machine.AttachLine(i, std::move(line));
  }
  return true;
}

bool AttachLinesFromEnvironment(Machine& machine) {
  return AttachLinesFromEnvironment(
      machine, [](const char* name) { return std::getenv(name); }, StandardError());
}

}  // namespace platform
