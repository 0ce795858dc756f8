// The entries that move bytes through the rings and read the port's state.
#include <algorithm>
#include <array>

#include "drivers/serial.h"
#include "drivers/serial_resident.h"
#include "platform/machine.h"

namespace drivers {

using serial_resident::CheckPort;
using serial_resident::Driver;
using serial_resident::SerialPort;
using serial_resident::TheDriver;

namespace {

using platform::FarPtr;
using platform::Machine;

// Queues `length` bytes taken from `byte_at(i)` and starts transmission.
template <typename ByteAt>
void QueueBytes(int16_t port, size_t length, ByteAt byte_at, int16_t& status) {
  Driver& d = TheDriver();
  int index = 0;
  SerialPort* p = CheckPort(d, port, true, status, &index);
  if (!p || length == 0) return;
  if (p->tx.count + length > p->tx.size) {
    status = kComNoRoom;
    return;
  }
  uint8_t* area = d.areas[index].data();
  uint16_t head = p->tx.head;
  for (size_t i = 0; i < length; ++i) {
    area[head] = byte_at(i);
    head = p->tx.Next(head);
  }
  {
    // The bytes are stored before the count exposes them to a service pass.
    const platform::InterruptsOff off(d.machine);
    p->tx.count = static_cast<uint16_t>(p->tx.count + length);
  }
  p->tx.head = head;
  if (d.service_depth == 0) serial_resident::ServicePass(d, index);
}

// Takes up to `maximum` received bytes, handing each to `store(i, byte)`;
// returns how many.
template <typename Store>
uint16_t TakeBytes(Driver& d, int index, size_t maximum, Store store) {
  SerialPort& p = d.ports[index];
  const uint16_t n = static_cast<uint16_t>(std::min<size_t>(p.rx.count, maximum));
  const uint8_t* area = d.areas[index].data();
  uint16_t tail = p.rx.tail;
  for (uint16_t i = 0; i < n; ++i) {
    store(i, area[tail]);
    tail = p.rx.Next(tail);
  }
  if (n > 0) {
    // Taken before the count gives their slots back to a service pass.
    const platform::InterruptsOff off(d.machine);
    p.rx.count = static_cast<uint16_t>(p.rx.count - n);
  }
  p.rx.tail = tail;
  return n;
}

void SetBits(int16_t bits, std::array<int16_t*, 8> out) {
  for (int bit = 0; bit < 8; ++bit)
    *out[bit] = static_cast<int16_t>((bits >> (7 - bit)) & 1);
}

}  // namespace

void ComRead(int16_t& port, std::string& buffer, int16_t& count, int16_t& status) {
  Driver& d = TheDriver();
  int index = 0;
  if (!CheckPort(d, port, true, status, &index)) return;
  count = static_cast<int16_t>(TakeBytes(
      d, index, buffer.size(), [&](uint16_t i, uint8_t b) { buffer[i] = static_cast<char>(b); }));
}

void ComReadFar(int16_t& port, int16_t& maximum, int16_t& segment, int16_t& offset, int16_t& count,
                int16_t& status) {
  Driver& d = TheDriver();
  int index = 0;
  if (!CheckPort(d, port, true, status, &index)) return;
  const FarPtr at{static_cast<uint16_t>(segment), static_cast<uint16_t>(offset)};
  count = static_cast<int16_t>(
      TakeBytes(d, index, static_cast<uint16_t>(maximum), [&](uint16_t i, uint8_t b) {
        // The offset wraps within the segment, as a string move's does.
        d.machine.PokeByte(FarPtr{at.segment, static_cast<uint16_t>(at.offset + i)}, b);
      }));
}

void ComWrite(int16_t& port, std::string& text, int16_t& status) {
  QueueBytes(
      port, text.size(), [&](size_t i) { return static_cast<uint8_t>(text[i]); }, status);
}

void ComWriteFar(int16_t& port, int16_t& segment, int16_t& offset, int16_t& length,
                 int16_t& status) {
  const FarPtr at{static_cast<uint16_t>(segment), static_cast<uint16_t>(offset)};
  Machine& m = platform::TheMachine();
  QueueBytes(
      port, static_cast<uint16_t>(length),
      [&](size_t i) {
        return m.PeekByte(FarPtr{at.segment, static_cast<uint16_t>(at.offset + i)});
      },
      status);
}

void ComRxCount(int16_t& port, int16_t& count, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, true, status);
  if (p) count = static_cast<int16_t>(p->rx.count);
}

void ComTxStatus(int16_t& port, int16_t& sent, int16_t& pending, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, true, status);
  if (!p) return;
  sent = static_cast<int16_t>(p->bytes_sent);
  p->bytes_sent = 0;
  pending = static_cast<int16_t>(p->tx.count);
}

void ComModemBits(int16_t& port, int16_t& b7, int16_t& b6, int16_t& b5, int16_t& b4, int16_t& b3,
                  int16_t& b2, int16_t& b1, int16_t& b0, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, true, status);
  if (p) SetBits(p->modem_status, {&b7, &b6, &b5, &b4, &b3, &b2, &b1, &b0});
}

void ComLineBits(int16_t& port, int16_t& b7, int16_t& b6, int16_t& b5, int16_t& b4, int16_t& b3,
                 int16_t& b2, int16_t& b1, int16_t& b0, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, true, status);
  if (p) SetBits(p->line_status, {&b7, &b6, &b5, &b4, &b3, &b2, &b1, &b0});
}

void ComStatusBytes(int16_t& port, int16_t& line_status, int16_t& modem_status, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, true, status);
  if (!p) return;
  line_status = p->line_status;
  modem_status = p->modem_status;
}

void ComFlushTx(int16_t& port, int16_t& status) {
  Driver& d = TheDriver();
  SerialPort* p = CheckPort(d, port, true, status);
  if (p) serial_resident::ResetTx(d, *p);
}

void ComFlushRx(int16_t& port, int16_t& status) {
  Driver& d = TheDriver();
  SerialPort* p = CheckPort(d, port, true, status);
  if (p) serial_resident::ResetRx(d, *p);
}

void ComErrorCounts(int16_t& port, int16_t& breaks, int16_t& framing_errors, int16_t& parity_errors,
                    int16_t& overruns, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, true, status);
  if (!p) return;
  breaks = static_cast<int16_t>(p->break_count);
  framing_errors = static_cast<int16_t>(p->framing_count);
  parity_errors = static_cast<int16_t>(p->parity_count);
  overruns = static_cast<int16_t>(p->overrun_count);
  p->break_count = p->framing_count = p->parity_count = p->overrun_count = 0;
}

void ComHold(int16_t& port, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, true, status);
  if (p) p->held = 1;
}

void ComRelease(int16_t& port, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, true, status);
  if (!p) return;
  p->held = 0;
  p->retry_at_tick = 1;
}

void ComHoldState(int16_t& port, int16_t& held, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, false, status);
  if (p) held = p->held ? 1 : 0;
}

void ComSetPacingTicks(int16_t& port, int16_t& value, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, false, status);
  if (!p) return;
  p->pacing_value = static_cast<uint8_t>(value);
  p->pacing_ticks = p->pacing_value;
}

void ComSetPacingTenths(int16_t& port, int16_t& value, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, false, status);
  if (!p) return;
  p->pacing_value = static_cast<uint8_t>(value);
  // 18.2 ticks a second, rounded half up.
  p->pacing_ticks = static_cast<uint16_t>((p->pacing_value * 182 + 50) / 100);
}

void ComPacingTicks(int16_t& port, int16_t& value, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, true, status);
  if (p) value = static_cast<int16_t>(p->pacing_ticks);
}

void ComPacingValue(int16_t& port, int16_t& value, int16_t& status) {
  SerialPort* p = CheckPort(TheDriver(), port, true, status);
  if (p) value = static_cast<int16_t>(p->pacing_value);
}

void ComFindByte(int16_t& port, int16_t& code, int16_t& position, int16_t& status) {
  Driver& d = TheDriver();
  int index = 0;
  SerialPort* p = CheckPort(d, port, true, status, &index);
  if (!p) return;
  const uint8_t wanted = static_cast<uint8_t>(code);
  const uint8_t* area = d.areas[index].data();
  uint16_t at = p->rx.tail;
  position = 0;
  for (uint16_t i = 1; i <= p->rx.count; ++i) {
    if (area[at] == wanted) {
      position = static_cast<int16_t>(i);
      return;
    }
    at = p->rx.Next(at);
  }
}

}  // namespace drivers
