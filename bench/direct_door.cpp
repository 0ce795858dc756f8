// The baseline the door benchmarks measure bellhop against: a door written
// straight to the socket, with no machine, kit or driver in between. It is
// started as bellhop is (configuration file as its argument, the caller on
// PORTICO_COM1=fd:N, drive C: from PORTICO_DRIVES), and it does what the
// caller of the benchmarks sees bellhop do:
//
//   "Do you wish to page Gideon? "    answered "y" (keys are echoed), then
//   "What is your reason for ..."     answered with a line; "chat" echoes
//                                     every key after it until Esc, any
//                                     other reason shows NOPAGEG a line per
//                                     write;
//   any other answer, or a hang-up    ends the door.
//
// At the end the drop file named on the configuration's first line is
// written back: read whole, written to a temporary file in one write,
// synced and renamed over the old one.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

int g_caller = -1;
std::string g_drop_file;

void Put(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(g_caller, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string ReadWhole(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// "C:\PCB\NODE2\PCBOARD.SYS" on the host, through PORTICO_DRIVES=C=dir.
std::string HostPath(std::string dos) {
  const char* drives = std::getenv("PORTICO_DRIVES");
  std::string root = drives && std::strncmp(drives, "C=", 2) == 0 ? drives + 2 : ".";
  if (dos.size() > 2 && dos[1] == ':') dos.erase(0, 2);
  for (char& c : dos) {
    if (c == '\\') c = '/';
  }
  return root + dos;
}

[[noreturn]] void End() {
  const std::string text = ReadWhole(g_drop_file);
  const std::string temporary = g_drop_file + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        fsync(fd) == 0) {
      rename(temporary.c_str(), g_drop_file.c_str());
    }
    close(fd);
  }
  _exit(0);
}

// One key from the caller; a hang-up ends the door.
char Key() {
  char c = 0;
  if (read(g_caller, &c, 1) != 1) End();
  return c;
}

// A line the caller types, each key echoed.
std::string Line() {
  std::string line;
  for (char c = Key(); c != '\r'; c = Key()) {
    Put(std::string_view(&c, 1));
    line += c;
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const char* com1 = std::getenv("PORTICO_COM1");
  if (argc < 2 || !com1 || std::strncmp(com1, "fd:", 3) != 0) return 2;
  g_caller = std::atoi(com1 + 3);
  const std::string config = ReadWhole(argv[1]);
  g_drop_file = HostPath(config.substr(0, config.find_first_of("\r\n")));

  Put("Do you wish to page Gideon? ");
  if (Line() != "y") End();
  Put("\r\nWhat is your reason for paging Gideon? ");
  if (Line() == "chat") {
    for (char c = Key(); c != '\x1b'; c = Key())
      Put(std::string_view(&c, 1));
    End();
  }
  Put("\r\n");
  const std::string screen = ReadWhole(HostPath("C:\\NOPAGEG"));
  for (size_t at = 0; at < screen.size();) {
    size_t end = screen.find('\n', at);
    end = end == std::string::npos ? screen.size() : end + 1;
    Put(std::string_view(screen).substr(at, end - at));
    at = end;
  }
  Line();
  End();
}
