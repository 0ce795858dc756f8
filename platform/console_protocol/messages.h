// The messages of the console protocol (docs/console-protocol.md), spoken on
// a door's console socket between the door and its viewers: each message is
// a little-endian 32-bit length, then a type byte and its body (the length
// counts both). Encode appends one whole message; MessageDecoder takes a
// byte stream in any pieces and gives back whole messages.
//
// The decoder survives any bytes: a length above kMaxMessage, a body too
// short or too long for its type, or a field out of range stops it for good
// (Failed() and the reason in Error()); its memory never exceeds one
// message plus what was fed since the last Next(). A message of a type it
// does not know is skipped whole, so a newer peer's additions do no harm.
// Texts are CP437 bytes as the door holds them; a viewer shows them as
// glyphs, never as control sequences.
#ifndef PORTICO_PLATFORM_CONSOLE_PROTOCOL_MESSAGES_H_
#define PORTICO_PLATFORM_CONSOLE_PROTOCOL_MESSAGES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/console_protocol/screen_image.h"

namespace platform::console_protocol {

// Raised only when a message changes meaning; additions keep the version.
constexpr uint16_t kVersion = 1;
// Larger than any message this version sends (a whole screen is 4 005
// bytes); a peer announcing more is cut off.
constexpr uint32_t kMaxMessage = 16384;
// The longest text field; longer texts are cut when encoded.
constexpr size_t kMaxText = 1024;

enum class Type : uint8_t {
  // door to viewer
  kDoorHello = 1,
  kRefused = 2,
  kScreen = 3,
  kDiff = 4,
  kBeep = 5,
  kState = 6,
  // viewer to door
  kViewerHello = 16,
  kInput = 17,
  kKey = 18,
};

// What a viewer asks for in its hello.
enum class Mode : uint8_t {
  kAttach = 0,    // screen, beeps and state; its keys reach the door
  kReadOnly = 1,  // the same, keys ignored
  kMonitor = 2,   // state and beeps only (portico-console watch)
  kQuery = 3,     // the state once (portico-console list); not a listener
};

// What the door is doing.
enum class Activity : uint8_t {
  kRunning = 0,  // started, not waiting for the caller yet
  kWaiting = 1,  // at a prompt, waiting for the caller
  kRinging = 2,  // paging the sysop; `reason` says why
  kChat = 3,     // the sysop chats with the caller
  kEnded = 4,    // the door is ending
};
constexpr uint8_t kLastActivity = 4;
const char* ActivityName(Activity activity);

struct DoorHello {
  uint16_t version = kVersion;
  uint32_t pid = 0;
  uint16_t node = 0;
  std::string program;
  bool operator==(const DoorHello&) const = default;
};

struct Refused {
  std::string reason;
  bool operator==(const Refused&) const = default;
};

struct ScreenMessage {
  ScreenImage image;
  bool operator==(const ScreenMessage&) const = default;
};

struct DiffMessage {
  ScreenDiff diff;
  bool operator==(const DiffMessage&) const = default;
};

struct Beep {
  bool operator==(const Beep&) const = default;
};

struct DoorStatus {
  Activity activity = Activity::kRunning;
  uint16_t node = 0;
  int32_t minutes_left = -1;  // -1: not known
  int64_t since = 0;          // Unix seconds when `activity` began
  uint16_t viewers = 0;       // attached viewers, this one included
  std::string program;
  std::string caller;
  std::string bbs_kind;
  std::string reason;  // the page's reason while ringing
  bool operator==(const DoorStatus&) const = default;
};

struct ViewerHello {
  uint16_t version = kVersion;
  Mode mode = Mode::kAttach;
  bool operator==(const ViewerHello&) const = default;
};

// Bytes as the viewer's terminal sent them, decoded at the door by the key
// decoder of the local console.
struct Input {
  std::string bytes;
  bool operator==(const Input&) const = default;
};

// One PC key text: a character byte, or 0 and the scan code.
struct Key {
  std::string text;
  bool operator==(const Key&) const = default;
};

using Message = std::variant<DoorHello, Refused, ScreenMessage, DiffMessage, Beep, DoorStatus,
                             ViewerHello, Input, Key>;

// Appends the framed message to `out`. Texts longer than kMaxText and inputs
// longer than kMaxText are cut.
void Encode(const Message& message, std::string& out);

class MessageDecoder {
 public:
  void Feed(std::string_view bytes);
  // The next whole message; nothing when more bytes are needed or the
  // stream failed.
  std::optional<Message> Next();
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  std::string buffer_;
  size_t start_ = 0;
  std::string error_;
};

}  // namespace platform::console_protocol

#endif  // PORTICO_PLATFORM_CONSOLE_PROTOCOL_MESSAGES_H_
