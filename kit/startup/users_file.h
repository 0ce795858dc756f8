// The PCBoard users file: 400-byte records, record n at (n - 1) x 400.
// ReadUserRecord fills Caller (and UserName, UserFlags, UserReserved) from
// record UserRecord; WriteUserRecord writes the whole record back from
// them. A read followed by a write reproduces all 400 bytes.
//
// The file is opened shared when MultiNode is 1 and the record is locked
// while it is read or written, so another node never sees half a record.
// `status` is left as the caller set it on success, else set to a code
// below (codes 1, 3 and 4 print their message in light red to caller and
// console). Failures of the file itself throw platform::DosError for the
// door's error trap.
#ifndef PORTICO_KIT_STARTUP_USERS_FILE_H_
#define PORTICO_KIT_STARTUP_USERS_FILE_H_

#include <cstddef>

namespace kit {

inline constexpr int kUsersFileNotFound = 1;      // "Can't find users file!"
inline constexpr int kUsersFileNotPcboard = 2;    // BbsKind is not PCBoard 14; no message
inline constexpr int kUsersFileNotSet = 3;        // UserFilePath is empty
inline constexpr int kUsersFileNoSuchRecord = 4;  // record 0 or past the end: nothing done

inline constexpr size_t kUserRecordLength = 400;

void ReadUserRecord(int& status);
void WriteUserRecord(int& status);

}  // namespace kit

#endif  // PORTICO_KIT_STARTUP_USERS_FILE_H_
