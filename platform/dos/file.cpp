#include "platform/dos/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_errors.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "platform/pc/timer.h"

namespace platform {
namespace {

// DOS file positions are 32-bit.
constexpr int64_t kDosFileLimit = int64_t{1} << 32;

// Sharing markers: one byte each, far above any DOS offset, held as shared
// (read) locks for as long as the file is open.
constexpr off_t kShareMarkers = off_t{1} << 62;
enum Marker : int { kAccessRead, kAccessWrite, kDenyRead, kDenyWrite, kMarkerCount };

struct Sharing {
  bool deny_read;
  bool deny_write;
};

struct ShareEntry {
  ShareMode mode;
  Sharing sharing;
};

constexpr ShareEntry kShareModes[] = {
    {ShareMode::kCompatibility, {false, false}}, {ShareMode::kDenyAll, {true, true}},
    {ShareMode::kDenyWrite, {false, true}},      {ShareMode::kDenyRead, {true, false}},
    {ShareMode::kDenyNone, {false, false}},
};

Sharing SharingOf(ShareMode mode) {
  for (const ShareEntry& e : kShareModes) {
    if (e.mode == mode) return e.sharing;
  }
  return {false, false};
}

struct ModeEntry {
  OpenMode mode;
  int flags;
  bool reads;
  bool writes;
};

// Host open flags per mode. Every file is opened readable, since its sharing
// markers are read locks; output is emptied only once its sharing is
// granted, so a refused open leaves the file as it was.
constexpr ModeEntry kModes[] = {
    {OpenMode::kInput, O_RDONLY, true, false},
    {OpenMode::kOutput, O_RDWR | O_CREAT, false, true},
    {OpenMode::kAppend, O_RDWR | O_CREAT | O_APPEND, false, true},
    {OpenMode::kRandom, O_RDWR | O_CREAT, true, true},
    {OpenMode::kBinary, O_RDWR | O_CREAT, true, true},
};

const ModeEntry& ModeOf(OpenMode mode) {
  for (const ModeEntry& e : kModes) {
    if (e.mode == mode) return e;
  }
  return kModes[0];
}

bool SetLock(int fd, short type, off_t start, off_t length) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = start;
  l.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &l) == 0;
}

// True when another open file description holds a lock on a byte of
// [at, at + length).
bool OthersHold(int fd, off_t at, off_t length) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = at;
  l.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &l) != 0) return false;
  return l.l_type != F_UNLCK;
}

off_t MarkerAt(int m) {
  return kShareMarkers + m;
}

// Calls `run(first, count)` for each run of neighbouring markers in
// `markers` (a bit per marker) until one returns false; whether none did.
template <typename Run>
bool ForEachRun(unsigned markers, Run run) {
  for (int m = 0; m < kMarkerCount;) {
    if ((markers & (1u << m)) == 0) {
      ++m;
      continue;
    }
    int end = m;
    while (end < kMarkerCount && (markers & (1u << end)) != 0)
      ++end;
    if (!run(m, end - m)) return false;
    m = end;
  }
  return true;
}

unsigned Bit(bool set, Marker m) {
  return set ? 1u << m : 0u;
}

// Takes this open's markers, then looks for the markers of others that it
// conflicts with. Taking first and looking second means two opens that race
// can both be refused, never both granted; the retries sort them out.
// Neighbouring markers are taken, and looked for, in one call.
bool TryShare(int fd, bool reads, bool writes, Sharing sharing) {
  const unsigned mine = Bit(reads, kAccessRead) | Bit(writes, kAccessWrite) |
                        Bit(sharing.deny_read, kDenyRead) | Bit(sharing.deny_write, kDenyWrite);
  if (!ForEachRun(mine, [&](int first, int count) {
        return SetLock(fd, F_RDLCK, MarkerAt(first), count);
      })) {
    return false;
  }
  // A reader meets others' denial of reading, a denier of reading meets
  // others' reading, and so on.
  const unsigned theirs = Bit(reads, kDenyRead) | Bit(writes, kDenyWrite) |
                          Bit(sharing.deny_read, kAccessRead) |
                          Bit(sharing.deny_write, kAccessWrite);
  const bool refused = !ForEachRun(
      theirs, [&](int first, int count) { return !OthersHold(fd, MarkerAt(first), count); });
  if (refused) SetLock(fd, F_UNLCK, kShareMarkers, kMarkerCount);
  return !refused;
}

// Tries `attempt` once and then once per sharing retry, pausing between
// tries as DOS did: the pause is counted in timer ticks, waited in the
// machine's idle call.
template <typename Attempt>
bool WithRetries(Attempt attempt) {
  Machine& machine = TheMachine();
  const int retries = machine.dos().share_retries();
  const int pause = machine.dos().share_pause();
  for (int i = 0;; ++i) {
    if (attempt()) return true;
    if (i >= retries) return false;
    const int64_t until = machine.timer().TimeOfTick(machine.timer().ticks() + pause);
    while (machine.Now() < until)
      machine.Idle(until);
  }
}

// Every file opens non-blocking, so that a FIFO cannot hang the open.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool SharingOffered() {
  return TheMachine().dos().settings().share;
}

}  // namespace

DosFile::DosFile(std::string_view dos_name, OpenMode mode, ShareMode share) : name_(dos_name) {
  // Most names are written as the host has them: the file opens at once,
  // and only one that is not there as written is looked up.
  const std::string as_written = AsWrittenHostPath(dos_name);
  if (!as_written.empty() && OpenAsWritten(as_written, mode, share)) return;
  const DosPath path = ResolveDosName(dos_name);
  host_path_ = path.host;
  switch (path.device) {
    case DosDevice::kNone:
      OpenFile(path, mode, share);
      break;
    case DosDevice::kPrinter:
      OpenPrinter(path, mode);
      break;
    case DosDevice::kNul:
    case DosDevice::kCon:
      device_ = path.device;
      readable_ = true;
      writable_ = true;
      break;
  }
}

DosFile::~DosFile() = default;

DosFile::DosFile(DosFile&& other) noexcept {
  *this = std::move(other);
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    device_ = std::exchange(other.device_, DosDevice::kNone);
    writable_ = std::exchange(other.writable_, false);
    readable_ = std::exchange(other.readable_, false);
    at_end_ = std::exchange(other.at_end_, false);
    appends_to_file_ = std::exchange(other.appends_to_file_, false);
    end_unsought_ = std::exchange(other.end_unsought_, false);
    at_start_ = std::exchange(other.at_start_, false);
    name_ = std::move(other.name_);
    host_path_ = std::move(other.host_path_);
    pending_key_ = std::move(other.pending_key_);
  }
  return *this;
}

void DosFile::Fail(int number, std::string_view what) const {
  ThrowDosError(number, std::string(what) + " \"" + name_ + "\"");
}

void DosFile::FailPrinter(int host_errno) const {
  ThrowDosError(PrinterErrorNumber(host_errno), "printer " + name_ + " at " + host_path_);
}

bool DosFile::OpenAsWritten(const std::string& host, OpenMode mode, ShareMode share) {
  const ModeEntry& m = ModeOf(mode);
  // Without O_CREAT, so that a file there in another case is found first.
  const int fd = ::open(host.c_str(), (m.flags & ~O_CREAT) | kOpenFlags);
  if (fd < 0) return false;
  host_path_ = host;
  TakeOpened(UniqueFd(fd), mode, share, m.reads, m.writes);
  return true;
}

void DosFile::OpenFile(const DosPath& path, OpenMode mode, ShareMode share) {
  if (path.drive_root) Fail(kPathFileAccessError, "a drive is not a file");
  const ModeEntry& m = ModeOf(mode);
  if (!path.exists && mode == OpenMode::kInput) Fail(kFileNotFound, "file not found");
  int fd = ::open(path.host.c_str(), m.flags | kOpenFlags, 0666);
  bool writes = m.writes;
  if (fd < 0 && (errno == EACCES || errno == EROFS) &&
      (mode == OpenMode::kRandom || mode == OpenMode::kBinary) && path.exists) {
    // The runtime fell back to reading a file it could not write.
    fd = ::open(path.host.c_str(), O_RDONLY | kOpenFlags);
    writes = false;
  }
  if (fd < 0) ThrowFileError(errno, path.host);
  TakeOpened(UniqueFd(fd), mode, share, m.reads, writes);
}

void DosFile::TakeOpened(UniqueFd opened, OpenMode mode, ShareMode share, bool reads, bool writes) {
  // Held here until the open is complete: a failure on the way closes it.
  const int fd = opened.get();
  struct stat st;
  if (fstat(fd, &st) != 0) ThrowFileError(errno, host_path_);
  if (S_ISDIR(st.st_mode)) Fail(kPathFileAccessError, "a directory is not a file");
  // O_NONBLOCK means nothing to a regular file; a FIFO or a device reads
  // and writes blocking, as DOS did.
  if (!S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (SharingOffered()) {
    const Sharing sharing = SharingOf(share);
    if (!WithRetries([&] { return TryShare(fd, reads, writes, sharing); }))
      Fail(kPermissionDenied, "sharing violation");
  }
  if (mode == OpenMode::kOutput && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)
    ThrowFileError(errno, host_path_);
  // Append starts at the end, where its writes go anyway; the position is
  // taken there when it is first asked for. What cannot seek (a FIFO, a
  // device) is appended to as it is.
  const bool appends_to_file = mode == OpenMode::kAppend && S_ISREG(st.st_mode);
  fd_ = std::move(opened);
  appends_to_file_ = appends_to_file;
  end_unsought_ = appends_to_file;
  at_start_ = !appends_to_file && S_ISREG(st.st_mode);
  readable_ = reads;
  writable_ = writes;
}

void DosFile::OpenPrinter(const DosPath& path, OpenMode mode) {
  if (mode == OpenMode::kInput) Fail(kPathFileAccessError, "a printer cannot be read");
  // A printer that is a file is created; a device is never made in its place.
  const bool create = TheMachine().dos().settings().printer_named[path.printer - 1];
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT : 0);
  const int fd = ::open(path.host.c_str(), flags, 0666);
  if (fd < 0) FailPrinter(errno);
  fd_ = UniqueFd(fd);
  device_ = DosDevice::kPrinter;
  writable_ = true;
}

void DosFile::RequireOpen() const {
  if (!IsOpen()) ThrowDosError(kPathFileAccessError, "file not open");
}

size_t DosFile::Read(uint8_t* out, size_t size) {
  RequireOpen();
  if (!readable_) Fail(kPathFileAccessError, "file not open for reading");
  if (size == 0) return 0;
  switch (device_) {
    case DosDevice::kNul:
      return 0;
    case DosDevice::kCon: {
      if (at_end_) return 0;
      Machine& machine = TheMachine();
      Keyboard& keyboard = machine.bios().keyboard();
      while (pending_key_.empty()) {
        if (keyboard.Empty()) {
          machine.Idle();
        } else {
          pending_key_ = keyboard.Pop();
        }
      }
      // Ctrl-Z ends input from the console.
      if (pending_key_[0] == 0x1A) {
        at_end_ = true;
        pending_key_.clear();
        return 0;
      }
      const size_t n = std::min(size, pending_key_.size());
      std::copy(pending_key_.begin(), pending_key_.begin() + n, out);
      pending_key_.erase(0, n);
      return n;
    }
    case DosDevice::kPrinter:
    case DosDevice::kNone:
      break;
  }
  at_start_ = false;
  for (;;) {
    const ssize_t n = ::read(fd_.get(), out, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) ThrowFileError(errno, host_path_);
  }
}

size_t DosFile::ReadFully(uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const size_t n = Read(out + done, size - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

void DosFile::Write(const void* data, size_t size) {
  RequireOpen();
  if (!writable_) Fail(kPathFileAccessError, "file not open for writing");
  const auto* bytes = static_cast<const uint8_t*>(data);
  switch (device_) {
    case DosDevice::kNul:
      return;
    case DosDevice::kCon: {
      Bios& bios = TheMachine().bios();
      for (size_t i = 0; i < size; ++i)
        bios.ConsoleOut(bytes[i]);
      return;
    }
    case DosDevice::kPrinter:
    case DosDevice::kNone:
      break;
  }
  at_start_ = false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_.get(), bytes + done, size - done);
    if (n > 0) {
      // An appending write leaves the position at the end.
      end_unsought_ = false;
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int e = n == 0 ? ENOSPC : errno;
    if (device_ == DosDevice::kPrinter) FailPrinter(e);
    if (done > 0 && appends_to_file_) CutBackAppend(done);
    ThrowFileError(e, host_path_);
  }
}

void DosFile::CutBackAppend(size_t written) const {
  // With O_APPEND the position is the end of the bytes this write placed.
  const off_t end = lseek(fd_.get(), 0, SEEK_CUR);
  struct stat st;
  if (end < static_cast<off_t>(written) || fstat(fd_.get(), &st) != 0 || st.st_size != end) return;
  // Failing too, the cut leaves the torn line: nothing better can be done.
  (void)!ftruncate(fd_.get(), end - static_cast<off_t>(written));
}

void DosFile::Seek(int64_t offset) {
  RequireOpen();
  if (device_ != DosDevice::kNone) return;
  if (offset < 0 || offset >= kDosFileLimit) Fail(kBadRecordNumber, "bad position in");
  // A file just opened is at its start already.
  if (offset == 0 && at_start_) return;
  if (lseek(fd_.get(), offset, SEEK_SET) < 0) ThrowFileError(errno, host_path_);
  at_start_ = false;
  end_unsought_ = false;
}

int64_t DosFile::Tell() {
  RequireOpen();
  if (device_ != DosDevice::kNone) return 0;
  const off_t at = lseek(fd_.get(), 0, end_unsought_ ? SEEK_END : SEEK_CUR);
  end_unsought_ = false;
  if (at < 0) ThrowFileError(errno, host_path_);
  return at;
}

int64_t DosFile::Length() const {
  RequireOpen();
  if (device_ != DosDevice::kNone) return 0;
  struct stat st;
  if (fstat(fd_.get(), &st) != 0) ThrowFileError(errno, host_path_);
  return st.st_size;
}

void DosFile::Flush() {
  RequireOpen();
  if (device_ != DosDevice::kNone) return;
  // Devices and pipes have nothing to force out.
  if (fsync(fd_.get()) != 0 && errno != EINVAL && errno != EROFS) ThrowFileError(errno, host_path_);
}

bool DosFile::LockApplies(int64_t offset, int64_t length) const {
  RequireOpen();
  if (device_ != DosDevice::kNone || !SharingOffered() || length <= 0) return false;
  if (offset < 0 || offset + length > kDosFileLimit) Fail(kBadRecordNumber, "bad lock range in");
  return true;
}

void DosFile::Lock(int64_t offset, int64_t length) {
  if (!LockApplies(offset, length)) return;
  // A descriptor that cannot write holds a shared lock: it still stops
  // writers' locks, as the exclusive one DOS took would.
  const short type = writable_ ? F_WRLCK : F_RDLCK;
  const bool locked = WithRetries([&] {
    if (SetLock(fd_.get(), type, offset, length)) return true;
    if (errno != EAGAIN && errno != EACCES) ThrowFileError(errno, host_path_);
    return false;
  });
  if (!locked) Fail(kPermissionDenied, "lock violation");
}

void DosFile::Unlock(int64_t offset, int64_t length) {
  if (!LockApplies(offset, length)) return;
  if (!SetLock(fd_.get(), F_UNLCK, offset, length)) ThrowFileError(errno, host_path_);
}

void DosFile::Close() {
  device_ = DosDevice::kNone;
  readable_ = writable_ = false;
  pending_key_.clear();
  const int fd = fd_.Release();
  if (fd < 0) return;
  if (::close(fd) != 0 && errno != EINTR) ThrowFileError(errno, host_path_);
}

}  // namespace platform
