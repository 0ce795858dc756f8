#include "platform/dos/dos.h"

#include <algorithm>
#include <iterator>

#include "platform/bios/bios.h"
#include "platform/dos/find.h"
#include "platform/errors.h"

namespace platform {
namespace {

// DOS error codes in AX after a failed call.
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kNotEnoughMemory = 8;

// A path DOS takes is at most this long, its zero byte included; a longer
// one is not a path.
constexpr size_t kMaxPath = 128;

// IOCTL device information of the standard handles (4400h): a character
// device (bit 7) that is the console input (bit 0) and output (bit 1), or
// NUL (bit 2), AUX or PRN. The raw bit (5) is what 4401h may change.
constexpr uint16_t kDeviceBit = 0x0080;
constexpr uint16_t kRawBit = 0x0020;
constexpr uint16_t kStandardHandles[] = {
    0x80D3,  // 0 stdin: CON
    0x80D3,  // 1 stdout: CON
    0x80D3,  // 2 stderr: CON
    0x80C0,  // 3 stdaux: AUX
    0x80A0,  // 4 stdprn: PRN
};

void Succeed(Registers& r) {
  r.carry = false;
}

void Refuse(Registers& r, uint16_t code) {
  r.ax = code;
  r.carry = true;
}

}  // namespace

Dos::Dos(Machine& machine) : machine_(machine) {
  settings_ok_ = ReadDosSettings(settings_, StandardError());
  std::copy(std::begin(kStandardHandles), std::end(kStandardHandles), device_info_.begin());
  machine.SetVector(0x21, machine.AddHandler([this](Registers& r) { Dispatch(r); }));
  machine.SetVector(0x20, machine.AddHandler([](Registers&) { throw ProgramEnd{0}; }));
  machine.SetVector(0x2F, machine.AddHandler([this](Registers& r) {
    // The file-sharing installation check; other multiplex calls pass.
    if (r.ax == 0x1000) r.set_al(settings_.share ? 0xFF : 0x00);
  }));
}

void Dos::Dispatch(Registers& r) {
  using Call = void (Dos::*)(Registers&);
  struct Function {
    uint8_t ah;
    Call call;
  };
  static constexpr Function kFunctions[] = {
      {0x00, &Dos::Terminate}, {0x06, &Dos::DirectConsole}, {0x1A, &Dos::SetDta},
      {0x25, &Dos::SetVector}, {0x2A, &Dos::GetDate},       {0x2C, &Dos::GetTime},
      {0x2F, &Dos::GetDta},    {0x30, &Dos::GetVersion},    {0x35, &Dos::GetVector},
      {0x44, &Dos::Ioctl},     {0x4B, &Dos::Exec},          {0x4C, &Dos::TerminateWithCode},
      {0x4E, &Dos::FindFirst},
  };
  for (const Function& f : kFunctions) {
    if (f.ah == r.ah()) {
      (this->*f.call)(r);
      return;
    }
  }
  Refuse(r, kInvalidFunction);
}

void Dos::Terminate(Registers&) {
  throw ProgramEnd{0};
}

void Dos::TerminateWithCode(Registers& r) {
  throw ProgramEnd{r.al()};
}

void Dos::SetDta(Registers& r) {
  dta_ = FarPtr{r.ds, r.dx};
}

void Dos::GetDta(Registers& r) {
  r.es = dta_.segment;
  r.bx = dta_.offset;
}

void Dos::SetVector(Registers& r) {
  machine_.SetVector(r.al(), FarPtr{r.ds, r.dx});
}

void Dos::GetVector(Registers& r) {
  const FarPtr v = machine_.GetVector(r.al());
  r.es = v.segment;
  r.bx = v.offset;
}

void Dos::GetDate(Registers& r) {
  const WallTime w = machine_.Wall();
  r.cx = static_cast<uint16_t>(w.year);
  r.set_dh(static_cast<uint8_t>(w.month));
  r.set_dl(static_cast<uint8_t>(w.day));
  r.set_al(static_cast<uint8_t>(w.weekday));
}

void Dos::GetTime(Registers& r) {
  const int64_t micros = machine_.Wall().micros_since_midnight;
  const int64_t seconds = micros / kMicrosPerSecond;
  r.set_ch(static_cast<uint8_t>(seconds / 3600));
  r.set_cl(static_cast<uint8_t>(seconds / 60 % 60));
  r.set_dh(static_cast<uint8_t>(seconds % 60));
  r.set_dl(static_cast<uint8_t>(micros % kMicrosPerSecond / 10000));
}

void Dos::GetVersion(Registers& r) {
  // MS-DOS 5.0: AL major, AH minor, BH the OEM (Microsoft), BL:CX serial.
  r.ax = 0x0005;
  r.bx = 0xFF00;
  r.cx = 0;
}

void Dos::Exec(Registers& r) {
  // No child program can run in this machine.
  Refuse(r, r.al() == 0x00 ? kNotEnoughMemory : kInvalidFunction);
}

void Dos::DirectConsole(Registers& r) {
  if (r.dl() != 0xFF) {
    machine_.bios().ConsoleOut(r.dl());
    r.set_al(r.dl());
    return;
  }
  // Input without waiting: ZF set when no key is there. An extended key
  // comes as two calls, 0 and then its scan code.
  if (pending_key_.empty()) {
    machine_.RunEvents();
    Keyboard& keyboard = machine_.bios().keyboard();
    if (!keyboard.Empty()) pending_key_ = keyboard.Pop();
  }
  if (pending_key_.empty()) {
    r.set_al(0);
    r.zero = true;
    return;
  }
  r.set_al(static_cast<uint8_t>(pending_key_[0]));
  pending_key_.erase(0, 1);
  r.zero = false;
}

void Dos::Ioctl(Registers& r) {
  switch (r.al()) {
    case 0x00:    // get device information
    case 0x01:    // set device information
    case 0x06:    // input status
    case 0x07: {  // output status
      if (r.bx >= std::size(kStandardHandles)) {
        Refuse(r, kInvalidHandle);
        return;
      }
      uint16_t& info = device_info_[r.bx];
      if (r.al() == 0x00) {
        r.dx = info;
      } else if (r.al() == 0x01) {
        info = static_cast<uint16_t>((info & ~kRawBit) | (r.dx & kRawBit) | kDeviceBit);
      } else if (r.al() == 0x06) {
        const bool ready =
            r.bx != 0 || !pending_key_.empty() || !machine_.bios().keyboard().Empty();
        r.set_al(ready ? 0xFF : 0x00);
      } else {
        r.set_al(0xFF);
      }
      Succeed(r);
      return;
    }
    case 0x0B:  // set sharing retry count
      share_retries_ = r.dx;
      share_pause_ = r.cx;
      Succeed(r);
      return;
    default:
      Refuse(r, kInvalidFunction);
      return;
  }
}

void Dos::FindFirst(Registers& r) {
  // The pattern is a zero-ended string at DS:DX.
  std::string pattern;
  for (uint16_t i = 0;; ++i) {
    if (i == kMaxPath) {
      Refuse(r, kFindPathNotFound);
      return;
    }
    const uint8_t c = machine_.PeekByte(FarPtr{r.ds, static_cast<uint16_t>(r.dx + i)});
    if (c == 0) break;
    pattern.push_back(static_cast<char>(c));
  }
  SearchRecord record{};
  const int result = platform::FindFirst(pattern, static_cast<uint8_t>(r.cx), record);
  if (result != kFound) {
    Refuse(r, static_cast<uint16_t>(result));
    return;
  }
  machine_.WriteMemory(dta_, record.data(), record.size());
  r.ax = 0;
  Succeed(r);
}

}  // namespace platform
