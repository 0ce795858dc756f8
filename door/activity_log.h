// The door's activity log and its error trap's handler.
//
// Every entry is placed in LogField, 62 characters (cut, or filled with
// blanks), and written by WriteLogEntry: on PCBoard 14 to the BBS's caller
// log as is and, while the BBS prints, to the printer; always to BELLHOP.LOG
// in the current directory, stamped "mm-dd-yy (hh:mm) " unless it starts
// with ten blanks. Logs are shared by the nodes of a BBS: each line goes to
// its file in a single write on a descriptor opened for appending, so lines
// written at the same moment never tear. Control bytes (below 32, and 127)
// reach the files as "?", so no entry can forge a line or send escape
// sequences to a terminal that shows a log.
//
// FatalError gets every failure after the trap is armed. The printer's
// failures (24 time-out, 25 fault, 27 out of paper) switch printing off in
// PCBOARD.SYS and return; anything else is reported to caller and console,
// appended to Bellhop.ERR (and to stderr) and ends the door.
#ifndef PORTICO_DOOR_ACTIVITY_LOG_H_
#define PORTICO_DOOR_ACTIVITY_LOG_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/runtime/fixed_text.h"

namespace door {

inline constexpr size_t kLogFieldLength = 62;
using LogText = platform::FixedText<kLogFieldLength>;

// The entry being written, kept for the run on platform::TheMachine().
LogText& LogField();

// Places `text` in LogField and writes the entry.
void Log(std::string_view text);

// A line of 62 "*" in BELLHOP.LOG, which starts each run there.
void LogSeparator();
// The entry that ends every run that gets past start-up: the caller's name,
// indented, and " Exited Bellhop Door".
void LogExited();
void WriteLogEntry();

// The handler of the door's error trap: error number and location (the
// step that failed, 0 when unknown). Returns only for the printer's errors.
// `detail` says what failed, for stderr; the caller never sees it.
void FatalError(int number, int location, std::string_view detail = {});

// A start-up failure (the kit's message, or the host's report of a bad
// variable) appended to Bellhop.ERR in the current directory, the door's,
// with the date and time, as the fatal errors are: a host that shows stderr
// to the caller or throws it away still leaves the sysop a record.
void RecordStartupFailure(const std::string& text);

// True for the error numbers of a failing printer.
bool IsPrinterFailure(int number);

}  // namespace door

#endif  // PORTICO_DOOR_ACTIVITY_LOG_H_
