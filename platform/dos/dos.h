// MS-DOS: the dispatcher behind vector 21h, with 20h (terminate) and the
// multiplex interrupt 2Fh, for the functions the drivers and the kit call:
//
//   00h terminate            06h direct console I/O    1Ah set DTA
//   25h set vector           2Ah get date              2Ch get time
//   2Fh get DTA              30h version (5.0)         35h get vector
//   4400h-440Bh IOCTL (device information, status, sharing retry count)
//   4B00h exec (always fails: no child programs run here)
//   4Ch terminate with code  4Eh find first
//
// A failed call sets carry with the DOS error code in AX. Terminating throws
// ProgramEnd. Far pointers are segment:offset into the machine's memory.
// 2Fh with AX = 1000h answers AL = FFh (file sharing installed) when the
// settings offer sharing. The DOS side's state is kept here: the host
// settings, the disk transfer address and the sharing retry count and pause
// that the file layer uses.
#ifndef PORTICO_PLATFORM_DOS_DOS_H_
#define PORTICO_PLATFORM_DOS_DOS_H_

#include <array>
#include <cstdint>
#include <string>

#include "platform/dos/settings.h"
#include "platform/machine.h"

namespace platform {

class Dos {
 public:
  explicit Dos(Machine& machine);

  // Read from the environment when the machine is made; false when a value
  // was bad (it was reported on stderr and its default kept).
  DosSettings& settings() { return settings_; }
  bool settings_ok() const { return settings_ok_; }

  // The sharing retry count (DX of 440Bh) and the pause between retries (CX),
  // in timer ticks. DOS starts with 3 and 1.
  uint16_t share_retries() const { return share_retries_; }
  uint16_t share_pause() const { return share_pause_; }

  FarPtr dta() const { return dta_; }

 private:
  void Dispatch(Registers& r);
  // The functions, by AH.
  void Terminate(Registers& r);
  void DirectConsole(Registers& r);
  void SetDta(Registers& r);
  void SetVector(Registers& r);
  void GetDate(Registers& r);
  void GetTime(Registers& r);
  void GetDta(Registers& r);
  void GetVersion(Registers& r);
  void GetVector(Registers& r);
  void Ioctl(Registers& r);
  void Exec(Registers& r);
  void TerminateWithCode(Registers& r);
  void FindFirst(Registers& r);

  Machine& machine_;
  DosSettings settings_;
  bool settings_ok_ = true;
  uint16_t share_retries_ = 3;
  uint16_t share_pause_ = 1;
  // The default DTA lies in the program segment prefix, at offset 80h.
  FarPtr dta_{0x0100, 0x0080};
  std::string pending_key_;  // the rest of an extended key text for 06h
  // IOCTL device information of the standard handles 0-4.
  std::array<uint16_t, 5> device_info_{};
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_DOS_DOS_H_
