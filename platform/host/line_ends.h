// The caller's Enter key, whatever the client sends for it.
//
// Terminals send CR for Enter; telnet clients send CR LF or CR NUL, and
// some terminals and pipes send a bare LF. The door wants one CR per Enter
// on every kind of line, so CR LF and CR NUL arrive as CR and a bare LF as
// CR. The state carries across reads, so a CR LF split between two reads
// is still one Enter. A byte that came with a line error passes as it is,
// and ends a pending CR.
#ifndef PORTICO_PLATFORM_HOST_LINE_ENDS_H_
#define PORTICO_PLATFORM_HOST_LINE_ENDS_H_

#include <string>
#include <vector>

#include "platform/host/line_codec.h"

namespace platform {

class LineEnds : public LineCodec {
 public:
  void Decode(const ReceivedByte& byte, std::vector<ReceivedByte>& up,
              std::string& replies) override;

 private:
  bool after_cr_ = false;
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_HOST_LINE_ENDS_H_
