#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace testing_support {
namespace {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write");
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// One read of what is there within `timeout_ms`; false on timeout or end.
bool ReadSome(int fd, std::string& out, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  out.append(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace

Pty::Pty(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  char name[256] = {};
  if (openpty(&master_, &slave_, name, nullptr, &size) != 0)
    throw std::system_error(errno, std::generic_category(), "openpty");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  slave_path_ = name;
}

Pty::~Pty() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void Pty::Type(std::string_view bytes) {
  WriteAll(master_, bytes);
}

void Pty::WriteSlave(std::string_view bytes) {
  WriteAll(slave_, bytes);
}

bool Pty::WaitSlaveReadable(int timeout_ms) {
  pollfd p{slave_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

std::string Pty::ReadUntil(std::string_view marker, int timeout_ms, bool* found) {
  if (found) *found = false;
  std::string& data = pending_;
  size_t at;
  while ((at = data.find(marker)) == std::string::npos) {
    if (!ReadSome(master_, data, timeout_ms)) return {};
  }
  std::string before = data.substr(0, at);
  data.erase(0, at + marker.size());
  if (found) *found = true;
  return before;
}

std::string Pty::Sync(int timeout_ms) {
  // An OSC string no terminal acts on, unique per call.
  const std::string marker = "\x1b]9999;portico-sync-" + std::to_string(++syncs_) + "\x07";
  WriteSlave(marker);
  return ReadUntil(marker, timeout_ms);
}

std::string Pty::ReadAvailable(int quiet_ms) {
  std::string out;
  out.swap(pending_);
  while (ReadSome(master_, out, quiet_ms)) {
  }
  return out;
}

void Pty::Resize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (ioctl(master_, TIOCSWINSZ, &size) != 0)
    throw std::system_error(errno, std::generic_category(), "TIOCSWINSZ");
}

termios Pty::SlaveModes() const {
  termios modes{};
  if (tcgetattr(slave_, &modes) != 0)
    throw std::system_error(errno, std::generic_category(), "tcgetattr");
  return modes;
}

void Pty::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void Pty::CloseSlave() {
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace testing_support
