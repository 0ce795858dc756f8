// Feeds any bytes to the door's node as the drop file's path (the
// configuration's line 1, outside input) under every BBS kind, with the
// node a reader may leave: it must give a node without crashing, and a
// DORINFOn.DEF name only 1 to 9.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "kit/startup/door_node.h"
#include "kit/startup/door_state.h"
#include "platform/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::InstallMachine(std::make_unique<platform::Machine>(
      std::make_unique<platform::VirtualClock>(2024, 1, 15, 12, 0, 0)));
  const std::string path(reinterpret_cast<const char*>(data), size);
  const int named = kit::DorInfoNameNode(path);
  if (named < 0 || named > 9) std::abort();
  for (const char* kind : {"RBBS", "DOORSYS", "WILDCAT", "PCB14", "DOOR32", ""}) {
    for (const int32_t node : {-1, 0, 1, 255}) {
      kit::DoorState& s = kit::TheDoorState();
      s.BbsKind = kind;
      s.DropFilePath = path;
      s.NodeNumber = node;
      if (kit::DoorNode() < 1) std::abort();
    }
  }
  platform::InstallMachine(nullptr);
  return 0;
}
