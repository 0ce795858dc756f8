#include "drivers/dos_helpers.h"

#include <algorithm>

#include "platform/machine.h"

namespace drivers {
namespace {

using platform::FarPtr;
using platform::Machine;
using platform::Registers;

// The helpers' data segment in the machine's memory, as the kit's data
// would have been on a PC:
//   0000h  byte   1 once SetExitCode has hooked vector 21h
//   0001h  byte   the remembered exit code
//   0002h  dword  the vector 21h it found (offset, segment)
//   0100h         the string arguments of one call, one after the other
constexpr uint16_t kDataSegment = 0x7000;
constexpr FarPtr kHooked{kDataSegment, 0x0000};
constexpr FarPtr kExitCode{kDataSegment, 0x0001};
constexpr FarPtr kSavedOffset{kDataSegment, 0x0002};
constexpr FarPtr kSavedSegment{kDataSegment, 0x0004};
constexpr uint16_t kStrings = 0x0100;
// What one string argument may occupy; a longer string is cut there.
constexpr size_t kMaxString = 0x4000;

// DOS keeps vector 21h at 0000:0084.
constexpr FarPtr kVector21Offset{0x0000, 0x0084};
constexpr FarPtr kVector21Segment{0x0000, 0x0086};

uint16_t LowByte(int16_t v) {
  return static_cast<uint16_t>(v) & 0x00FF;
}

// Places a string at `at`; returns its far address and moves `at` past it.
FarPtr Place(Machine& machine, const std::string& text, uint16_t& at) {
  const FarPtr where{kDataSegment, at};
  const size_t size = std::min(text.size(), kMaxString);
  machine.WriteMemory(where, reinterpret_cast<const uint8_t*>(text.data()), size);
  at = static_cast<uint16_t>(at + size);
  return where;
}

// Writes the saved vector 21h back into the table with interrupts off.
void GiveVectorBack(Machine& machine) {
  const platform::InterruptsOff off(machine);
  machine.PokeWord(kVector21Offset, machine.PeekWord(kSavedOffset));
  machine.PokeWord(kVector21Segment, machine.PeekWord(kSavedSegment));
}

void ExitCodeHook(Machine& machine, Registers& r) {
  const FarPtr saved{machine.PeekWord(kSavedSegment), machine.PeekWord(kSavedOffset)};
  if (r.ah() == 0x4C) {
    GiveVectorBack(machine);
    r.set_al(machine.PeekByte(kExitCode));
  }
  machine.Call(saved, r);
}

}  // namespace

void DosDayOfWeek(int16_t& day) {
  Registers r;
  r.ax = 0x2A00;
  platform::Int(0x21, r);
  day = static_cast<int16_t>(r.al() + 1);
}

void DetectShare(int16_t& result) {
  Registers r;
  r.ax = 0x3000;
  platform::Int(0x21, r);
  result = 0;
  if (r.al() < 3) return;
  Registers m;
  m.ax = 0x1000;
  platform::Int(0x2F, m);
  if (m.al() == 0xFF) result = -1;
}

void SetShareRetry(int16_t& retries, int16_t& pause) {
  Registers r;
  r.ax = 0x440B;
  r.dx = static_cast<uint16_t>(retries);
  r.cx = static_cast<uint16_t>(pause);
  platform::Int(0x21, r);
}

void DosFindFirst(std::string& pattern, int16_t& attributes, std::string& record_buffer,
                  int16_t& result) {
  Machine& machine = platform::TheMachine();
  uint16_t at = kStrings;
  const FarPtr pattern_at = Place(machine, pattern, at);
  const FarPtr buffer_at = Place(machine, record_buffer, at);

  Registers r;
  r.ax = 0x1A00;
  r.ds = buffer_at.segment;
  r.dx = buffer_at.offset;
  platform::Int(0x21, r);

  r = Registers{};
  r.ax = 0x4E00;
  r.cx = LowByte(attributes);
  r.ds = pattern_at.segment;
  r.dx = pattern_at.offset;
  platform::Int(0x21, r);
  result = static_cast<int16_t>(r.ax);

  machine.ReadMemory(buffer_at, reinterpret_cast<uint8_t*>(record_buffer.data()),
                     std::min(record_buffer.size(), kMaxString));
}

void SetExitCode(int16_t& code) {
  Machine& machine = platform::TheMachine();
  machine.PokeByte(kExitCode, static_cast<uint8_t>(LowByte(code)));
  if (machine.PeekByte(kHooked)) return;
  machine.PokeByte(kHooked, 1);
  const FarPtr hook = machine.AddHandler([&machine](Registers& r) { ExitCodeHook(machine, r); });
  const platform::InterruptsOff off(machine);
  machine.PokeWord(kSavedOffset, machine.PeekWord(kVector21Offset));
  machine.PokeWord(kSavedSegment, machine.PeekWord(kVector21Segment));
  machine.PokeWord(kVector21Offset, hook.offset);
  machine.PokeWord(kVector21Segment, hook.segment);
}

}  // namespace drivers
