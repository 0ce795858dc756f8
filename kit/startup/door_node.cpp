#include "kit/startup/door_node.h"

#include <optional>

#include "kit/startup/door_state.h"
#include "platform/console.h"
#include "platform/dos/names.h"
#include "platform/machine.h"

namespace kit {

int DoorNode() {
  if (const std::optional<int> host = platform::HostNode(platform::TheMachine())) return *host;
  const DoorState& s = TheDoorState();
  if (s.BbsKind == "RBBS") {
    if (const int named = DorInfoNameNode(s.DropFilePath); named > 0) return named;
  }
  return s.NodeNumber > 0 ? s.NodeNumber : 1;
}

int DorInfoNameNode(std::string_view path) {
  const size_t slash = path.find_last_of("\\/:");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  constexpr std::string_view kHead = "DORINFO";
  constexpr std::string_view kTail = ".DEF";
  if (name.size() != kHead.size() + 1 + kTail.size()) return 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (i == kHead.size()) continue;
    const char want = i < kHead.size() ? kHead[i] : kTail[i - kHead.size() - 1];
    if (platform::DosUpper(name[i]) != want) return 0;
  }
  const char digit = name[kHead.size()];
  return digit >= '1' && digit <= '9' ? digit - '0' : 0;
}

}  // namespace kit
