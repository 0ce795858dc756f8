// The score file of door games: one record per caller, listed highest
// score first.
//
// A score file holds 43-byte records, numbered from 1, without a header:
//   offset  0  25 bytes  caller name, padded with blanks or cut
//   offset 25   8 bytes  score, IEEE 754 double, little-endian
//   offset 33  10 bytes  date of the last score, "mm-dd-yyyy"
// A file of any length is read by its whole records; bytes past the last
// whole one are not a record and are overwritten when a record is added.
// The file is held by this door alone while it is read and written (DOS
// kept a file opened in its default mode from other programs), so two
// nodes never add a caller at the same place.
#ifndef PORTICO_KIT_EXTRAS_SCORE_FILE_H_
#define PORTICO_KIT_EXTRAS_SCORE_FILE_H_

#include <string>

namespace kit {

// Stores `score` as the caller's (CallerName, compared without leading and
// trailing blanks), replacing an earlier one, higher or lower, or adding a
// record; then lists every score, highest first, equal ones in file order,
// in light cyan from console column 15: the name field, three blanks and
// the score with its sign position.
void RecordScore(double score, const std::string& file_name);

}  // namespace kit

#endif  // PORTICO_KIT_EXTRAS_SCORE_FILE_H_
