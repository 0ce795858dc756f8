#include "platform/host/tty.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cstdlib>

namespace platform {
namespace {

struct Speed {
  int32_t baud;
  speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

speed_t NearestSpeed(int32_t baud) {
  const Speed* best = &kSpeeds[0];
  for (const Speed& s : kSpeeds) {
    if (std::abs(s.baud - baud) < std::abs(best->baud - baud)) best = &s;
  }
  return best->code;
}

constexpr tcflag_t kDataBits[] = {CS5, CS6, CS7, CS8};

constexpr uint8_t kMark = 0377;

}  // namespace

std::unique_ptr<TtyMode> TtyMode::Take(int fd) {
  auto mode = std::make_unique<TtyMode>(fd);
  if (mode->fd_ < 0) return nullptr;
  return mode;
}

TtyMode::TtyMode(int fd) {
  if (!isatty(fd) || tcgetattr(fd, &saved_) != 0) return;
  current_ = saved_;
  termios& t = current_;
  t.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
#ifdef IUCLC
  t.c_iflag &= ~IUCLC;
#endif
  t.c_iflag |= PARMRK | INPCK;
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // The character format and speed stay as found until the UART is
  // programmed.
  t.c_cflag &= ~(HUPCL | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return;  // nothing changed, nothing to put back
  fd_ = fd;
  parity_checked_ = (t.c_cflag & PARENB) != 0;

  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) == 0) {
    has_modem_lines_ = true;
    initial_out_ = ModemOutputs{(bits & TIOCM_DTR) != 0, (bits & TIOCM_RTS) != 0};
  }
}

TtyMode::~TtyMode() {
  if (fd_ < 0) return;
  if (has_modem_lines_) SetModemOut(initial_out_);
  SetBreak(false);
  tcsetattr(fd_, TCSANOW, &saved_);
}

termios WithFormat(const termios& base, const LineFormat& format) {
  termios t = base;
  const speed_t speed = NearestSpeed(format.baud);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR);
  t.c_cflag |= kDataBits[(format.data_bits < 5 || format.data_bits > 8) ? 3 : format.data_bits - 5];
  if (format.stop_bits == 2) t.c_cflag |= CSTOPB;
  switch (format.parity) {
    case Parity::kNone:
      break;
    case Parity::kOdd:
      t.c_cflag |= PARENB | PARODD;
      break;
    case Parity::kEven:
      t.c_cflag |= PARENB;
      break;
    case Parity::kMark:
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case Parity::kSpace:
      t.c_cflag |= PARENB | CMSPAR;
      break;
  }
  return t;
}

void TtyMode::SetFormat(const LineFormat& format) {
  const termios wanted = WithFormat(current_, format);
  // A pty keeps eight bits and no parity whatever it is told; what the
  // terminal took is what counts.
  if (tcsetattr(fd_, TCSANOW, &wanted) != 0) return;
  termios taken{};
  current_ = tcgetattr(fd_, &taken) == 0 ? taken : wanted;
  parity_checked_ = (current_.c_cflag & PARENB) != 0;
}

std::optional<ModemInputs> TtyMode::ReadModem() const {
  int bits = 0;
  if (!has_modem_lines_ || ioctl(fd_, TIOCMGET, &bits) != 0) return std::nullopt;
  return ModemInputs{(bits & TIOCM_CD) != 0, (bits & TIOCM_RI) != 0, (bits & TIOCM_DSR) != 0,
                     (bits & TIOCM_CTS) != 0};
}

std::optional<int64_t> TtyMode::LostCharacters() const {
  serial_icounter_struct counts{};
  if (!has_modem_lines_ || ioctl(fd_, TIOCGICOUNT, &counts) != 0) return std::nullopt;
  // Lost in the UART (overrun) or in the driver's buffer.
  return static_cast<int64_t>(counts.overrun) + counts.buf_overrun;
}

void TtyMode::SetModemOut(const ModemOutputs& out) {
  if (!has_modem_lines_) return;
  int on = 0;
  int off = 0;
  (out.dtr ? on : off) |= TIOCM_DTR;
  (out.rts ? on : off) |= TIOCM_RTS;
  if (on) ioctl(fd_, TIOCMBIS, &on);
  if (off) ioctl(fd_, TIOCMBIC, &off);
}

void TtyMode::SetBreak(bool on) {
  ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
}

void ErrorMarks::Decode(uint8_t byte, bool parity_checked, std::vector<ReceivedByte>& out) {
  switch (seen_) {
    case 0:
      if (byte == kMark) {
        seen_ = 1;
      } else {
        out.push_back(ReceivedByte{byte, 0});
      }
      break;
    case 1:
      if (byte == 0) {
        seen_ = 2;
      } else {
        // 377 377 is a plain 377; anything else after a lone mark cannot
        // come from the terminal, and is kept as it came.
        seen_ = 0;
        if (byte != kMark) out.push_back(ReceivedByte{kMark, 0});
        out.push_back(ReceivedByte{byte, 0});
      }
      break;
    default:
      seen_ = 0;
      if (byte == 0) {
        out.push_back(ReceivedByte{0, kLineBreak});
      } else {
        out.push_back(ReceivedByte{byte, parity_checked ? kLineParityError : kLineFramingError});
      }
      break;
  }
}

}  // namespace platform
