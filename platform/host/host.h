// Runs a program on the machine bridged to this host, as the environment
// says: the lines behind COM1 and COM2 (PORTICO_COM1, PORTICO_COM2,
// PORTICO_LINE_SPEED) and the console front end (PORTICO_CONSOLE). The
// program ends by returning or by ProgramEnd; either way the machine is torn
// down before this returns, so the terminal and the lines are as they were.
// SIGHUP, SIGTERM and SIGINT end the program the way a hang-up does (see
// signal_watch.h).
#ifndef PORTICO_PLATFORM_HOST_HOST_H_
#define PORTICO_PLATFORM_HOST_HOST_H_

#include <functional>
#include <string>

namespace platform {

// The text after the program name, as DOS handed it over: the arguments
// joined by single blanks.
std::string CommandLine(int argc, char** argv);

// A reader that goes away (a caller's socket or pipe, a FIFO the log is
// written to) shows as EPIPE on the next write, which the writer handles (a
// lost carrier, a failed log write), never as the signal whose default ends
// the process. RunOnHost sets this first; a stream line does too, for the
// tests and benchmarks that run lines without RunOnHost. Idempotent.
void IgnoreBrokenPipes();

// Where a program keeps its record of start-up failures (a door's error
// file): called with each line reported before the program could start.
using HostFailureLog = std::function<void(const std::string& text)>;

// Returns the program's exit code. A bad environment value is reported on
// stderr, naming the variable, and to `failure_log`, and ends the run before
// the program starts, with exit code 0 as every start-up failure of a door
// does. Messages the program kept for after the screen
// (platform/exit_report.h) go to stderr once the terminal is restored.
int RunOnHost(const std::function<void()>& program, const HostFailureLog& failure_log = {});

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_HOST_H_
