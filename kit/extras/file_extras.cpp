#include "kit/extras/file_extras.h"

#include <cstdint>
#include <map>
#include <utility>

#include "drivers/dos_helpers.h"
#include "kit/services/closing.h"
#include "kit/services/output.h"
#include "kit/services/string_op.h"
#include "kit/startup/door_state.h"
#include "platform/dos/file_replacement.h"
#include "platform/errors.h"
#include "platform/machine.h"

namespace kit {
namespace {

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 255;
constexpr int kDefaultRecordLength = 128;

// The runtime's numbers for a channel with no file and for no free one.
constexpr int kBadFileNumber = 52;
constexpr int kTooManyFiles = 67;

// DOS find-first answers for "nothing there".
constexpr int16_t kFileNotFound = 2;
constexpr int16_t kPathNotFound = 3;
constexpr int16_t kNoMoreFiles = 18;

// Read-only, hidden, system, volume label, directory and archive entries.
constexpr int16_t kAllEntries = 0x3F;
// Room for the DOS search record (43 bytes) and a little more.
constexpr size_t kSearchRecordRoom = 45;

struct Channel {
  platform::DosFile file;
  int record_length = kDefaultRecordLength;
};

// The open channels, by number. They live with the machine, as DOS kept a
// program's open files until it ended.
struct ChannelTable {
  explicit ChannelTable(platform::Machine&) {}
  std::map<int, Channel> open;
};

ChannelTable& Channels() {
  return platform::TheMachine().Resident<ChannelTable>();
}

[[noreturn]] void Fail(int number, const std::string& detail) {
  throw platform::DosError{number, 0, detail};
}

int NextFreeChannel() {
  const ChannelTable& table = Channels();
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    if (table.open.find(channel) == table.open.end()) return channel;
  }
  Fail(kTooManyFiles, "no free channel");
}

Channel& OpenChannel(int channel) {
  ChannelTable& table = Channels();
  const auto found = table.open.find(channel);
  if (found == table.open.end()) Fail(kBadFileNumber, "channel " + std::to_string(channel));
  return found->second;
}

struct ModeLetter {
  const char* letter;
  platform::OpenMode mode;
};
constexpr ModeLetter kModeLetters[] = {
    {"I", platform::OpenMode::kInput},  {"O", platform::OpenMode::kOutput},
    {"A", platform::OpenMode::kAppend}, {"R", platform::OpenMode::kRandom},
    {"B", platform::OpenMode::kBinary},
};

int64_t RecordOffset(int64_t n, int record_length) {
  if (n < 1) Fail(platform::kBadRecordNumber, "record " + std::to_string(n));
  return (n - 1) * record_length;
}

}  // namespace

void MarkDoorBusy() {
  DoorState& s = TheDoorState();
  if (NameExists(s.BusyFileName)) {
    Print("Sorry, but " + s.DoorName + " is in use by the other node.", Bell::kNone,
          LineEnd::kNewLine, LightRed);
    CloseDoor();
  }
  // The other nodes see the marker whole or not at all.
  platform::FileReplacement marker(s.BusyFileName);
  marker.Write(s.DoorName + " - Now Busy - Portico 2.0 - By Quillon\r\n");
  marker.Commit();
  s.BusyFileCreated = 1;
}

int FileExists(const std::string& name) {
  std::string pattern = name + '\0';
  int16_t attributes = kAllEntries;
  std::string record(kSearchRecordRoom, ' ');
  int16_t result = 0;
  drivers::DosFindFirst(pattern, attributes, record, result);
  // A missing directory holds no file either.
  const bool none = result == kFileNotFound || result == kPathNotFound || result == kNoMoreFiles;
  return none ? 0 : -1;
}

int OpenByMode(const std::string& name, const std::string& mode, int shared, int record_length) {
  const DoorState& s = TheDoorState();
  if (mode == "I" && FileExists(name) == 0) {
    Print(s.FileNotFoundText, Bell::kRing, LineEnd::kNewLine, LightRed);
    return -1;
  }
  const int channel = NextFreeChannel();
  for (const ModeLetter& m : kModeLetters) {
    if (mode != m.letter) continue;
    // Not shared, a file is this door's alone while it is open: DOS held a
    // file opened in its default mode from every other program.
    const platform::ShareMode share = shared == 1 && s.MultiNode == 1
                                          ? platform::ShareMode::kDenyNone
                                          : platform::ShareMode::kDenyAll;
    Channel opened{platform::DosFile(name, m.mode, share),
                   record_length >= 1 ? record_length : kDefaultRecordLength};
    Channels().open.emplace(channel, std::move(opened));
  }
  return channel;
}

platform::DosFile& ChannelFile(int channel) {
  return OpenChannel(channel).file;
}

int ChannelRecordLength(int channel) {
  return OpenChannel(channel).record_length;
}

std::string GetRecord(int channel, int64_t n) {
  Channel& c = OpenChannel(channel);
  std::string record(static_cast<size_t>(c.record_length), '\0');
  c.file.Seek(RecordOffset(n, c.record_length));
  c.file.ReadFully(reinterpret_cast<uint8_t*>(record.data()), record.size());
  return record;
}

void PutRecord(int channel, int64_t n, std::string_view record) {
  Channel& c = OpenChannel(channel);
  std::string whole(record.substr(0, static_cast<size_t>(c.record_length)));
  whole.resize(static_cast<size_t>(c.record_length), ' ');
  c.file.Seek(RecordOffset(n, c.record_length));
  c.file.Write(whole);
}

void CloseChannel(int channel) {
  Channels().open.erase(channel);
}

}  // namespace kit
