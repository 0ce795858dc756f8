// portico-console attach [NODE] [--pid PID] [--watch]
#include <cstdio>

#include "console/commands.h"

namespace console {

int AttachMain(const std::vector<std::string>&) {
  std::fprintf(stderr, "portico-console attach: not built yet\n");
  return 1;
}

}  // namespace console
