// portico-console COMMAND [ARGS]: see commands.h and the README.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/commands.h"

namespace {

// The caller picks the stream: help that was asked for goes to stdout, the text after a mistake to
// stderr.
void Usage(FILE* out) {
  std::fprintf(out, "usage: portico-console COMMAND [ARGS]\n\ncommands:\n");
  for (const console::Command& command : console::Commands()) {
    // Joined first so that the name and its arguments are padded as one column of 38.
    const std::string words = std::string(command.name) + " " + command.usage;
    std::fprintf(out, "  %-38s %s\n", words.c_str(), command.summary);
  }
  std::fprintf(out,
               "\nThe doors are found in PORTICO_RUN_DIR (default $XDG_RUNTIME_DIR/portico, "
               "else /tmp/portico-UID).\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    Usage(stdout);
    return 0;
  }
  for (const console::Command& command : console::Commands()) {
    // With no words after the name, argc is 2 and both pointers are equal, which gives the
    // subcommand an empty vector.
    if (name == command.name) return command.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "portico-console: no command \"%s\"\n", name.c_str());
  Usage(stderr);
  return 2;
}
