// TOGGLER ON | OFF: switches the Sysop Page Bell of PCBOARD.SYS in the
// current directory.
#include <string>
#include <vector>

#include "page_bell.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i)
    arguments.emplace_back(argv[i]);
  return toggler::SwitchPageBell(toggler::OptionFromArguments(arguments));
}
