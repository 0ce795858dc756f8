#include "kit/startup/users_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "kit/services/output.h"
#include "kit/startup/door_state.h"
#include "kit/startup/kit_startup.h"
#include "platform/runtime/little_endian.h"
#include "platform/runtime/mbf.h"
#include "platform/runtime/number_text.h"
#include "platform/runtime/record_file.h"

namespace kit {
namespace {

using Record = std::array<uint8_t, kUserRecordLength>;

// Bytes of the record as text, and back: a wider field takes the bytes
// padded with blanks; the file takes the field's first bytes, padded with
// blanks when the field is narrower.
template <size_t N>
void TextIn(FixedText<N>& field, const uint8_t* p, size_t length) {
  field = std::string_view(reinterpret_cast<const char*>(p), length);
}
template <size_t N>
void TextOut(const FixedText<N>& field, uint8_t* p, size_t length) {
  const size_t count = std::min(N, length);
  std::memcpy(p, field.data(), count);
  std::memset(p + count, ' ', length - count);
}

int16_t Int16In(const uint8_t* p) {
  return platform::GetInt16(p);
}
// Clamped to the field's range, never wrapped.
void Int16Out(int32_t value, uint8_t* p) {
  platform::PutInt16(p, static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)));
}
void ByteOut(int32_t value, uint8_t* p) {
  *p = static_cast<uint8_t>(std::clamp<int32_t>(value, 0, 255));
}

// The reals as last read. MBF doubles carry 56 mantissa bits and an IEEE
// double 53, and a zero exponent makes 0 of any bytes; a value the door did
// not change goes back as the bytes it came from, so the record
// round-trips exactly.
struct ReadReal {
  uint8_t bytes[8] = {};
  double value = 0;
  bool known = false;
};
std::array<ReadReal, 3> g_read_reals;

double RealIn(int index, const uint8_t* p) {
  ReadReal& r = g_read_reals[index];
  std::memcpy(r.bytes, p, 8);
  r.value = platform::DecodeMbfDouble(std::span<const uint8_t, 8>(p, 8));
  r.known = true;
  return r.value;
}
void RealOut(int index, double value, uint8_t* p) {
  const ReadReal& r = g_read_reals[index];
  if (r.known && r.value == value) {
    std::memcpy(p, r.bytes, 8);
    return;
  }
  const platform::MbfDouble encoded = platform::EncodeMbfDouble(value);
  std::memcpy(p, encoded.data(), 8);
}

// One field of the record: where it lies and how it moves between the
// record and the door state.
struct UserField {
  size_t offset;
  size_t length;
  void (*in)(DoorState& s, const uint8_t* p, size_t length);
  void (*out)(const DoorState& s, uint8_t* p, size_t length);
};

#define TEXT_FIELD(offset, length, member)                                                    \
  UserField {                                                                                 \
    offset, length, [](DoorState& s, const uint8_t* p, size_t n) { TextIn(s.member, p, n); }, \
        [](const DoorState& s, uint8_t* p, size_t n) { TextOut(s.member, p, n); }             \
  }

constexpr UserField kUserFields[] = {
    TEXT_FIELD(0, 25, UserName),
    TEXT_FIELD(25, 24, Caller.City),
    TEXT_FIELD(49, 12, Caller.Password),
    TEXT_FIELD(61, 13, Caller.BusinessPhone),
    TEXT_FIELD(74, 13, Caller.HomePhone),
    TEXT_FIELD(87, 6, Caller.LastDateOn),
    TEXT_FIELD(93, 5, Caller.LastTimeOn),
    TEXT_FIELD(98, 1, Caller.ExpertMode),
    TEXT_FIELD(99, 1, Caller.Protocol),
    TEXT_FIELD(100, 1, UserFlags),
    TEXT_FIELD(101, 6, Caller.DirScanDate),
    {107, 1, [](DoorState& s, const uint8_t* p, size_t) { s.Caller.SecurityLevel = *p; },
     [](const DoorState& s, uint8_t* p, size_t) { ByteOut(s.Caller.SecurityLevel, p); }},
    {108, 2, [](DoorState& s, const uint8_t* p, size_t) { s.Caller.TimesOn = Int16In(p); },
     [](const DoorState& s, uint8_t* p, size_t) { Int16Out(s.Caller.TimesOn, p); }},
    {110, 1, [](DoorState& s, const uint8_t* p, size_t) { s.Caller.PageLength = *p; },
     [](const DoorState& s, uint8_t* p, size_t) { ByteOut(s.Caller.PageLength, p); }},
    {111, 2, [](DoorState& s, const uint8_t* p, size_t) { s.Caller.Uploads = Int16In(p); },
     [](const DoorState& s, uint8_t* p, size_t) { Int16Out(s.Caller.Uploads, p); }},
    {113, 2, [](DoorState& s, const uint8_t* p, size_t) { s.Caller.Downloads = Int16In(p); },
     [](const DoorState& s, uint8_t* p, size_t) { Int16Out(s.Caller.Downloads, p); }},
    {115, 8,
     [](DoorState& s, const uint8_t* p, size_t) { s.Caller.DailyDownloadBytes = RealIn(0, p); },
     [](const DoorState& s, uint8_t* p, size_t) { RealOut(0, s.Caller.DailyDownloadBytes, p); }},
    TEXT_FIELD(123, 30, Caller.Comment1),
    TEXT_FIELD(153, 30, Caller.Comment2),
    {183, 2, [](DoorState& s, const uint8_t* p, size_t) { s.Caller.MinutesUsedToday = Int16In(p); },
     [](const DoorState& s, uint8_t* p, size_t) { Int16Out(s.Caller.MinutesUsedToday, p); }},
    TEXT_FIELD(185, 6, Caller.ExpirationDate),
    TEXT_FIELD(191, 1, Caller.ExpiredSecurity),
    {192, 1, [](DoorState& s, const uint8_t* p, size_t) { s.Caller.Conference = *p; },
     [](const DoorState& s, uint8_t* p, size_t) { ByteOut(s.Caller.Conference, p); }},
    TEXT_FIELD(193, 5, Caller.ConferenceFlags),
    TEXT_FIELD(198, 5, Caller.ExpiredConferenceFlags),
    TEXT_FIELD(203, 5, Caller.SelectedConferences),
    {208, 8,
     [](DoorState& s, const uint8_t* p, size_t) { s.Caller.TotalDownloadBytes = RealIn(1, p); },
     [](const DoorState& s, uint8_t* p, size_t) { RealOut(1, s.Caller.TotalDownloadBytes, p); }},
    {216, 8,
     [](DoorState& s, const uint8_t* p, size_t) { s.Caller.TotalUploadBytes = RealIn(2, p); },
     [](const DoorState& s, uint8_t* p, size_t) { RealOut(2, s.Caller.TotalUploadBytes, p); }},
    TEXT_FIELD(224, 1, Caller.DeleteFlag),
    {225, 160,
     [](DoorState& s, const uint8_t* p, size_t) {
       for (size_t i = 0; i < 40; ++i)
         TextIn(s.Caller.LastMessageRead[i], p + 4 * i, 4);
     },
     [](const DoorState& s, uint8_t* p, size_t) {
       for (size_t i = 0; i < 40; ++i)
         TextOut(s.Caller.LastMessageRead[i], p + 4 * i, 4);
     }},
    TEXT_FIELD(385, 15, UserReserved),
};

#undef TEXT_FIELD

constexpr bool FieldsCoverTheRecord() {
  size_t next = 0;
  for (const UserField& f : kUserFields) {
    if (f.offset != next) return false;
    next += f.length;
  }
  return next == kUserRecordLength;
}
static_assert(FieldsCoverTheRecord(), "the users-file fields tile the 400-byte record");

void Message(const std::string& text) {
  Print(text, Bell::kNone, LineEnd::kNewLine, LightRed);
}

// The tests both operations make before touching the file; 0 when the
// record may be used, else the status to give.
int Check() {
  const DoorState& s = TheDoorState();
  if (s.UserFilePath.empty()) {
    Message("Error: USERFILE$ not set to path and name of user file!");
    return kUsersFileNotSet;
  }
  if (!IsPcboard14(s.BbsKind)) return kUsersFileNotPcboard;
  if (!DosFileExists(s.UserFilePath)) {
    Message("Can't find users file!");
    return kUsersFileNotFound;
  }
  return 0;
}

platform::ShareMode ShareModeForNodes() {
  return TheDoorState().MultiNode == 1 ? platform::ShareMode::kDenyNone
                                       : platform::ShareMode::kCompatibility;
}

// A record that is not in the file: 0, negative, or past the last whole
// record (a read would give garbage, a write a gap).
bool RecordIsInFile(platform::RecordFile& file, int32_t n) {
  if (n >= 1 && n <= file.RecordCount()) return true;
  Message("Record" + platform::NumberText(n) + " is not in users file ( " +
          TheDoorState().UserFilePath + " )!");
  return false;
}

// Holds the record's lock for the life of the object.
class RecordLock {
 public:
  RecordLock(platform::RecordFile& file, int64_t n) : file_(file), n_(n) { file_.Lock(n_); }
  ~RecordLock() {
    try {
      file_.Unlock(n_);
    } catch (...) {
      // Closing the file releases the lock as well.
    }
  }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

 private:
  platform::RecordFile& file_;
  int64_t n_;
};

// The record's fields into the door state, and the record from it.
void TakeRecord(DoorState& s, const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (const UserField& f : kUserFields)
    f.in(s, p + f.offset, f.length);
}

Record RecordOf(const DoorState& s) {
  Record record{};
  for (const UserField& f : kUserFields)
    f.out(s, record.data() + f.offset, f.length);
  return record;
}

}  // namespace

void ReadUserRecord(int& status) {
  if (const int problem = Check()) {
    status = problem;
    return;
  }
  DoorState& s = TheDoorState();
  platform::RecordFile file(s.UserFilePath, kUserRecordLength, ShareModeForNodes());
  const int32_t n = s.UserRecord;
  if (!RecordIsInFile(file, n)) {
    status = kUsersFileNoSuchRecord;
    return;
  }
  std::string bytes;
  {
    RecordLock lock(file, n);
    bytes = file.Read(n);
  }
  file.Close();
  TakeRecord(s, bytes);
}

void WriteUserRecord(int& status) {
  if (const int problem = Check()) {
    status = problem;
    return;
  }
  const DoorState& s = TheDoorState();
  const Record record = RecordOf(s);
  platform::RecordFile file(s.UserFilePath, kUserRecordLength, ShareModeForNodes());
  const int32_t n = s.UserRecord;
  if (!RecordIsInFile(file, n)) {
    status = kUsersFileNoSuchRecord;
    return;
  }
  {
    RecordLock lock(file, n);
    file.Write(n, std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
  }
  file.Close();
}

void UpdateUserRecord(int& status, const std::function<void(DoorState&)>& change) {
  if (const int problem = Check()) {
    status = problem;
    return;
  }
  DoorState& s = TheDoorState();
  platform::RecordFile file(s.UserFilePath, kUserRecordLength, ShareModeForNodes());
  const int32_t n = s.UserRecord;
  if (!RecordIsInFile(file, n)) {
    status = kUsersFileNoSuchRecord;
    return;
  }
  {
    // One lock from the read to the write: no other node's update of the
    // record can fall between them and be lost.
    RecordLock lock(file, n);
    TakeRecord(s, file.Read(n));
    change(s);
    const Record record = RecordOf(s);
    file.Write(n, std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
  }
  file.Close();
}

}  // namespace kit
