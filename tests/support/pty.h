// A pseudo-terminal for tests: the test holds the master side (what a
// terminal emulator would hold) and hands the slave to the code under test.
// Reads block only in poll with a bounded timeout.
#ifndef PORTICO_TESTS_SUPPORT_PTY_H_
#define PORTICO_TESTS_SUPPORT_PTY_H_

#include <termios.h>

#include <string>
#include <string_view>

namespace testing_support {

class Pty {
 public:
  // Throws std::system_error when no pty can be had.
  Pty(int rows = 25, int cols = 80);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& slave_path() const { return slave_path_; }

  // Keys typed at the terminal: bytes into the master.
  void Type(std::string_view bytes);
  // Bytes written on the slave side, as the program would write them.
  void WriteSlave(std::string_view bytes);
  // Waits until the slave has input to read; false after `timeout_ms`.
  bool WaitSlaveReadable(int timeout_ms = 5000);
  // What the slave side wrote up to a marker the test wrote on the slave
  // after it (the marker is left out), so that reading never depends on
  // timing. Empty, with *found false, after `timeout_ms` without it.
  std::string ReadUntil(std::string_view marker, int timeout_ms = 5000, bool* found = nullptr);
  // Writes a marker on the slave and reads up to it: everything the slave
  // side wrote before this call.
  std::string Sync(int timeout_ms = 5000);
  // Whatever arrives until nothing has come for `quiet_ms`.
  std::string ReadAvailable(int quiet_ms = 200);

  void Resize(int rows, int cols);
  termios SlaveModes() const;
  // The terminal hangs up: the slave side then reads end of file.
  void CloseMaster();
  // This side lets go of the slave, once the program that runs on it holds
  // it: the master then reads its end when that program's last hold goes.
  void CloseSlave();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::string pending_;  // read past the last marker
  int syncs_ = 0;
};

// The fields of terminal modes a program changes and must put back.
bool SameModes(const termios& a, const termios& b);

}  // namespace testing_support

#endif  // PORTICO_TESTS_SUPPORT_PTY_H_
