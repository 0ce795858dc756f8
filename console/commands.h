// portico-console: the sysop's console of every door on this machine, from
// any terminal. Each subcommand is a function in a file of its own, listed
// in the table of commands.cpp; main.cpp picks one by its name.
#ifndef PORTICO_CONSOLE_COMMANDS_H_
#define PORTICO_CONSOLE_COMMANDS_H_

#include <span>
#include <string>
#include <vector>

namespace console {

// A subcommand gets the words after its name and returns the exit status.
using CommandMain = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* usage;    // the words after the name, for the usage text
  const char* summary;  // one line
  CommandMain run;
};

// Every subcommand, in the order the usage text lists them.
std::span<const Command> Commands();

int ListMain(const std::vector<std::string>& args);
int AttachMain(const std::vector<std::string>& args);
int WatchMain(const std::vector<std::string>& args);
int ServeMain(const std::vector<std::string>& args);

}  // namespace console

#endif  // PORTICO_CONSOLE_COMMANDS_H_
