// TOGGLER's flow: the option from the command line, then the page-bell field
// of PCBOARD.SYS in the current directory switched on ("-1") or off (" 0").
//
// Record 1 is the first 128 bytes; only bytes 4-5 change, every other byte
// of the file (those after the record included) is kept. The file is
// rewritten through the platform's whole-file replacement (a temporary file
// of mode 0600 in its own directory, flushed and renamed over it), so a
// crash leaves the old or the new file.
#ifndef PORTICO_TOGGLER_PAGE_BELL_H_
#define PORTICO_TOGGLER_PAGE_BELL_H_

#include <string>
#include <vector>

namespace toggler {

// Exit statuses of the program.
inline constexpr int kExitSwitched = 0;
inline constexpr int kExitFileProblem = 1;
inline constexpr int kExitUsage = 2;

// The option as the DOS command tail gave it: the words after the program
// name joined by one blank, leading blanks skipped, a-z raised to A-Z;
// trailing blanks stay.
std::string OptionFromArguments(const std::vector<std::string>& arguments);

// Runs the whole program for an option; messages go to stdout (the usage
// box) and stderr (file problems). Returns the exit status.
int SwitchPageBell(const std::string& option);

}  // namespace toggler

#endif  // PORTICO_TOGGLER_PAGE_BELL_H_
