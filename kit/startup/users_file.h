// The PCBoard users file: 400-byte records, record n at (n - 1) x 400.
// ReadUserRecord fills Caller (and UserName, UserFlags, UserReserved) from
// record UserRecord; WriteUserRecord writes the whole record back from
// them. A read followed by a write reproduces all 400 bytes.
//
// The file is opened shared when MultiNode is 1 and the record is locked
// while it is read or written, so another node never sees half a record.
//
// A door that changes the record uses UpdateUserRecord: it holds the lock
// from the read, through the change, to the write, so an update another
// node makes at the same time is never lost. A ReadUserRecord followed by a
// WriteUserRecord leaves the record unlocked between them, and the second
// node's write then undoes the first's: keep those two for a door that only
// reads (BELLHOP) or that owns the record outright.
// `status` is left as the caller set it on success, else set to a code
// below (codes 1, 3 and 4 print their message in light red to caller and
// console). Failures of the file itself throw platform::DosError for the
// door's error trap.
#ifndef PORTICO_KIT_STARTUP_USERS_FILE_H_
#define PORTICO_KIT_STARTUP_USERS_FILE_H_

#include <cstddef>
#include <functional>

#include "kit/startup/door_state.h"

namespace kit {

inline constexpr int kUsersFileNotFound = 1;      // "Can't find users file!"
inline constexpr int kUsersFileNotPcboard = 2;    // BbsKind is not PCBoard 14; no message
inline constexpr int kUsersFileNotSet = 3;        // UserFilePath is empty
inline constexpr int kUsersFileNoSuchRecord = 4;  // record 0 or past the end: nothing done

inline constexpr size_t kUserRecordLength = 400;

void ReadUserRecord(int& status);
void WriteUserRecord(int& status);
// Reads the record into the door state (as ReadUserRecord), runs `change`
// on the state and writes the record back from it (as WriteUserRecord),
// all under one lock of the record. The status as above; nothing is
// changed or written when it is not 0. A DosError of the file, or one that
// `change` throws, leaves the record as it was.
void UpdateUserRecord(int& status, const std::function<void(DoorState&)>& change);

}  // namespace kit

#endif  // PORTICO_KIT_STARTUP_USERS_FILE_H_
