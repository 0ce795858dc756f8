// Feeds arbitrary bytes to the DOS name resolver and to find-first (through
// the DOS call, from the machine's memory), over drive C mapped onto a small
// temporary tree: a name either resolves or throws DosError, a name there as
// written resolves to the file it names as written, and find-first answers
// one of its four results.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/dos/dos.h"
#include "platform/dos/find.h"
#include "platform/dos/names.h"
#include "platform/errors.h"
#include "platform/machine.h"

namespace {

struct Tree {
  Tree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dosfuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    std::filesystem::create_directories(root + "/BBS/Sub");
    for (const char* name : {"/BBS/PCBOARD.SYS", "/BBS/NoPage", "/BBS/Sub/a.txt"})
      std::ofstream(root + name) << "x";
  }
  ~Tree() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::string root;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Tree tree;
  platform::InstallMachine(std::make_unique<platform::Machine>(
      std::make_unique<platform::VirtualClock>(2024, 1, 15, 12, 0, 0)));
  platform::Machine& machine = platform::TheMachine();
  machine.dos().settings().drives[2] = tree.root;

  const uint8_t attributes = size ? data[0] : 0;
  const std::string name(reinterpret_cast<const char*>(data), size);
  try {
    const platform::DosPath path = platform::ResolveDosName(name);
    // A name there as written is opened without a lookup: it must be the
    // very file the lookup finds.
    const std::string as_written = platform::AsWrittenHostPath(name);
    struct stat st {};
    if (!as_written.empty() && stat(as_written.c_str(), &st) == 0 &&
        (!path.exists || path.host != as_written))
      std::abort();
  } catch (const platform::DosError& e) {
    if (e.number != platform::kBadFileName && e.number != platform::kPathNotFound &&
        e.number != platform::kPermissionDenied)
      std::abort();
  }

  const platform::FarPtr pattern{0x2000, 0};
  machine.WriteMemory(pattern, data, std::min<size_t>(size, 0x8000));
  platform::Registers r;
  r.ax = 0x1A00;
  r.ds = 0x3000;
  machine.Int(0x21, r);
  r.ax = 0x4E00;
  r.cx = attributes;
  r.ds = pattern.segment;
  r.dx = pattern.offset;
  machine.Int(0x21, r);
  if (r.carry && r.ax != 2 && r.ax != 3 && r.ax != 18) std::abort();
  if (!r.carry && r.ax != 0) std::abort();
  return 0;
}
