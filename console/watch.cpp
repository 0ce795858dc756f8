// portico-console watch
#include <cstdio>

#include "console/commands.h"

namespace console {

int WatchMain(const std::vector<std::string>&) {
  std::fprintf(stderr, "portico-console watch: not built yet\n");
  return 1;
}

}  // namespace console
