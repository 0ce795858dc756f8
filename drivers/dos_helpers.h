// Small routines that reach DOS services for the kit: the day of the week,
// whether file sharing is loaded, the sharing retry setting, a file search
// and the program's exit code.
//
// Arguments are passed by reference; integers are 16-bit. A string argument
// is the caller's string, used in place: its bytes are placed in the
// machine's memory for the DOS call (the routines add no terminating byte)
// and what DOS wrote there comes back into the same string, never beyond its
// length. None of the routines reports a status beyond what is listed.
#ifndef PORTICO_DRIVERS_DOS_HELPERS_H_
#define PORTICO_DRIVERS_DOS_HELPERS_H_

#include <cstdint>
#include <string>

namespace drivers {

// 1 for Sunday .. 7 for Saturday: DOS function 2Ah's weekday plus 1.
void DosDayOfWeek(int16_t& day);

// -1 when DOS is version 3 or later and the multiplex interrupt (2Fh, AX =
// 1000h) answers AL = FFh (file sharing installed); else 0. Before DOS 3 the
// multiplex interrupt is not called.
void DetectShare(int16_t& result);

// DOS function 440Bh with DX = retries and CX = pause; the result is ignored.
void SetShareRetry(int16_t& retries, int16_t& pause);

// Sets the DTA to the record buffer (1Ah) and finds the first entry that
// matches `pattern` (4Eh, CX = the low byte of attributes). The pattern must
// end with a zero byte of its own. Result is AX as DOS returns it: 0, or 2, 3
// or 18 when nothing matches; after a match the buffer holds the 43-byte
// search record (a shorter buffer gets only its length's worth).
void DosFindFirst(std::string& pattern, int16_t& attributes, std::string& record_buffer,
                  int16_t& result);

// Makes the low byte of `code` the program's exit code when it ends. The
// first call hooks vector 21h straight in the vector table; the hook gives
// the vector back and replaces AL when function 4Ch passes through it. Later
// calls only replace the code.
void SetExitCode(int16_t& code);

}  // namespace drivers

#endif  // PORTICO_DRIVERS_DOS_HELPERS_H_
