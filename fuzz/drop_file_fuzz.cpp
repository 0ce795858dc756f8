// Feeds any bytes to every drop-file reader as the drop file, and when one
// reads it, to its write-back: neither may crash, hang or grow without
// bound. A reader that gives up ends the program (ProgramEnd); that is fine.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kit/services/drop_file_write_back.h"
#include "kit/startup/door32_drop_file.h"
#include "kit/startup/door_state.h"
#include "kit/startup/pcboard_drop_file.h"
#include "kit/startup/text_drop_files.h"
#include "platform/errors.h"
#include "platform/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One directory for the run, removed when the process ends.
  static const struct TempDir {
    TempDir() {
      char pattern[] = "/tmp/portico-fuzz-XXXXXX";
      if (mkdtemp(pattern) == nullptr) std::abort();
      path = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
  } dir;
  const std::string path = dir.path + "/DROP";
  const struct {
    const char* kind;
    void (*read)();
  } readers[] = {{"PCB14", kit::ReadPcboard14}, {"PCB121", kit::ReadPcboard12},
                 {"DOORSYS", kit::ReadDoorSys}, {"WILDCAT", kit::ReadCallInfo},
                 {"RBBS", kit::ReadDorInfo},    {"DOOR32", kit::ReadDoor32}};
  // DOOR32.SYS names a descriptor to take over as the caller's line; with
  // COM1 named here the handle is parsed but no descriptor of the fuzzer's
  // own becomes a line.
  setenv("PORTICO_COM1", "none", 1);
  for (const auto& r : readers) {
    platform::InstallMachine(std::make_unique<platform::Machine>(
        std::make_unique<platform::VirtualClock>(2024, 1, 15, 12, 0, 0)));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), size);
    kit::TheDoorState() = kit::DoorState{};
    kit::TheDoorState().DropFilePath = path;
    kit::TheDoorState().BbsKind = r.kind;
    try {
      r.read();
      kit::WriteBackDropFile();
    } catch (const platform::ProgramEnd&) {
    }
  }
  return 0;
}
