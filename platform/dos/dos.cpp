#include "platform/dos/dos.h"

#include "platform/errors.h"

namespace platform {

Dos::Dos(Machine& machine) {
  // Terminate with a return code.
  machine.SetVector(0x21, machine.AddHandler([](Registers& r) {
    if (r.ah() == 0x4C) throw ProgramEnd{r.al()};
    if (r.ah() == 0x00) throw ProgramEnd{0};
  }));
  machine.SetVector(0x20, machine.AddHandler([](Registers&) { throw ProgramEnd{0}; }));
}

}  // namespace platform
