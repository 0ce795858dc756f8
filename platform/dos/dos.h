// MS-DOS: the dispatcher behind vector 21h (and 20h, 2Fh).
#ifndef PORTICO_PLATFORM_DOS_DOS_H_
#define PORTICO_PLATFORM_DOS_DOS_H_

#include "platform/machine.h"

namespace platform {

class Dos {
 public:
  explicit Dos(Machine& machine);
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_DOS_DOS_H_
