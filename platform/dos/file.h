// Open DOS files: a host descriptor behind a DOS name, opened the way the
// program's runtime opened files.
//
// Modes: kInput reads an existing file (53 when missing); kOutput creates or
// empties it; kAppend creates it or writes at its end (a FIFO or a device
// too, which cannot seek); kRandom and kBinary
// read and write anywhere and create a missing file (read-only when the host
// refuses writing, as the runtime fell back). Devices: NUL reads as empty and
// swallows writes; CON writes through DOS console output and reads keys;
// LPT1-LPT3 write to their host path and fail as a printer does (24 time-out,
// 25 fault, 27 out of paper).
//
// Sharing, when the machine offers it (PORTICO_SHARE=1): the open takes
// markers for its access and what it denies, as open-file-description locks
// far above any DOS offset, so any process opening the same file sees them.
// An open that conflicts, and a record lock that conflicts, is retried as
// often as the DOS sharing retry count says (function 440Bh), pausing one
// timer tick per pause unit through the machine's idle call, then fails
// with 70. Compatibility mode (the default) denies nothing but still meets
// the denials of others. Without sharing, modes are ignored and record locks
// do nothing. Record locks are advisory: they stop other lockers only.
//
// Every failure throws DosError with the runtime's number and location 0.
// Read is one host read per call (readers read in blocks); writes are whole.
#ifndef PORTICO_PLATFORM_DOS_FILE_H_
#define PORTICO_PLATFORM_DOS_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/byte_source.h"
#include "platform/dos/names.h"
#include "platform/unique_fd.h"

namespace platform {

enum class OpenMode { kInput, kOutput, kAppend, kRandom, kBinary };

// The DOS sharing modes (open mode bits 4-6).
enum class ShareMode {
  kCompatibility,  // 00h: no sharing mode, the runtime's default
  kDenyAll,        // 10h
  kDenyWrite,      // 20h
  kDenyRead,       // 30h
  kDenyNone,       // 40h: "shared"
};

class DosFile : public ByteSource {
 public:
  // A closed file; every operation but Close and IsOpen throws 75 then.
  DosFile() = default;
  DosFile(std::string_view dos_name, OpenMode mode, ShareMode share = ShareMode::kCompatibility);
  ~DosFile() override;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  bool IsOpen() const { return fd_.get() >= 0 || device_ != DosDevice::kNone; }
  DosDevice device() const { return device_; }
  const std::string& host_path() const { return host_path_; }

  // ByteSource: up to `size` bytes from the position; 0 at the end.
  size_t Read(uint8_t* out, size_t size) override;
  // Reads exactly `size` bytes unless the end comes first; returns how many.
  size_t ReadFully(uint8_t* out, size_t size);
  // Writes every byte (61 when the disk is full, 27 for a printer). A file
  // opened for appending gets all of them or none: a write that fails part
  // way (a full disk) is cut back to where it began, unless another writer
  // has appended after it since.
  void Write(const void* data, size_t size);
  void Write(std::string_view text) { Write(text.data(), text.size()); }

  // Position in bytes from the start of the file.
  void Seek(int64_t offset);
  int64_t Tell();
  int64_t Length() const;
  // Forces what was written onto the disk.
  void Flush();

  // Record locks on bytes [offset, offset + length); a length of 0 locks
  // nothing.
  void Lock(int64_t offset, int64_t length);
  void Unlock(int64_t offset, int64_t length);

  // Closes now; the destructor closes too. Closing releases every lock.
  void Close();

 private:
  // Opens `host`, the name as written, when it is there; false when not.
  bool OpenAsWritten(const std::string& host, OpenMode mode, ShareMode share);
  void OpenFile(const DosPath& path, OpenMode mode, ShareMode share);
  // The rest of an open once the host file is open: its sharing, and the
  // emptying or position its mode asks for.
  void TakeOpened(UniqueFd opened, OpenMode mode, ShareMode share, bool reads, bool writes);
  void OpenPrinter(const DosPath& path, OpenMode mode);
  void RequireOpen() const;
  [[noreturn]] void Fail(int number, std::string_view what) const;
  [[noreturn]] void FailPrinter(int host_errno) const;
  // Takes the last `written` bytes of a torn append back off the file.
  void CutBackAppend(size_t written) const;
  // Whether a record lock on the range means anything here (a file, with
  // sharing offered, and bytes to lock); throws 63 for a range DOS cannot hold.
  bool LockApplies(int64_t offset, int64_t length) const;

  UniqueFd fd_;  // closed with the file, so no way out of an open leaks it
  DosDevice device_ = DosDevice::kNone;
  bool writable_ = false;
  bool readable_ = false;
  bool at_end_ = false;           // CON after Ctrl-Z
  bool appends_to_file_ = false;  // kAppend on a regular file: a torn write is cut back
  bool end_unsought_ = false;     // appending, and the position not yet taken to the end
  bool at_start_ = false;         // a regular file not yet read, written or moved in
  std::string name_;              // the DOS name, for messages
  std::string host_path_;
  std::string pending_key_;  // CON: the rest of a key text
};

}  // namespace platform

#endif  // PORTICO_PLATFORM_DOS_FILE_H_
