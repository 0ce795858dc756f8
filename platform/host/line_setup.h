// Opens the host lines behind COM1 and COM2 as the environment says, and
// attaches them to the machine.
//
// PORTICO_COM1 and PORTICO_COM2 (defaults /dev/ttyS0 and /dev/ttyS1) name a
// device path, `fd:N` (an inherited socket, pty, tty or pipe), `stdio`,
// `listen:ADDR:PORT` (waits here for one TCP caller, saying on stderr where)
// or `connect:ADDR:PORT` (connects to a host that holds the caller, on a
// numeric address, giving up after kConnectTimeoutMillis); options after
// any of them, separated by commas (line_options.h), add telnet handling and
// set the caller's character set; empty or `none` is no port. PORTICO_LINE_SPEED=emulate paces
// output at the programmed rate. A line that cannot be opened leaves its port without a BIOS base
// address, so the serial driver refuses it; the reason goes to stderr when the variable was set (a
// missing default device is no news).
//
// A set variable's line is opened here. The default device of an unset one
// is only looked at: its port gets a base address when the device is there
// and may be opened, but it is opened when the program first programs the
// port or sends through it (see deferred_line.h), since most runs never use
// it and opening a serial port raises DTR on whatever is connected there.
// The one exception is a default device that is this process's controlling
// terminal: the session holds it open already, and the console must know at
// once that it is the caller's line, so it is opened here as well.
#ifndef PORTICO_PLATFORM_HOST_LINE_SETUP_H_
#define PORTICO_PLATFORM_HOST_LINE_SETUP_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error_sink.h"
#include "platform/host/line_options.h"
#include "platform/line.h"
#include "platform/machine.h"

namespace platform {

inline constexpr int kConnectTimeoutMillis = 5000;

struct LineSpec {
  enum class Kind { kNone, kDevice, kDescriptor, kStdio, kListen, kConnect };
  Kind kind = Kind::kNone;
  std::string path;     // kDevice
  int fd = -1;          // kDescriptor
  std::string address;  // kListen (empty for every interface), kConnect
  std::string port;     // kListen, kConnect
  LineOptions options;
  bool operator==(const LineSpec&) const = default;
};

// Parses one variable's value; nothing, and what is wrong in `error`, for a
// malformed one.
std::optional<LineSpec> ParseLineSpec(std::string_view text, std::string* error);

// Opens the line (for kListen: waits for the caller, after saying where on
// `err`, prefixed with `name`; for kConnect: connects, within
// kConnectTimeoutMillis). Nothing, and the reason in `error`, when it
// cannot be opened; nothing and no error for kNone.
std::unique_ptr<LineBackEnd> OpenLine(const LineSpec& line, std::string_view name, ErrorSink& err,
                                      std::string* error);

using EnvironmentLookup = std::function<const char*(const char*)>;

// The devices behind COM1 and COM2 when their variables are unset; an empty
// path is no port.
struct DefaultDevices {
  std::string com[2] = {"/dev/ttyS0", "/dev/ttyS1"};
};

// Reads PORTICO_COM1, PORTICO_COM2, PORTICO_LINE_SPEED and
// PORTICO_CALLER_CHARSET (the character set of a line a drop file hands
// over), opens and attaches the lines, and records for the kit whether COM1
// was named and that character set (platform/line_handover.h). False, with each bad value reported
// on `err` naming its variable, when any value is malformed; nothing is opened then. `err` also
// hears, later, why a default device could not be opened when first used,
// so it must outlive the machine's lines.
bool AttachLinesFromEnvironment(Machine& machine, const EnvironmentLookup& env, ErrorSink& err,
                                const DefaultDevices& defaults = {});
// The same with the process environment and stderr.
bool AttachLinesFromEnvironment(Machine& machine);

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_LINE_SETUP_H_
