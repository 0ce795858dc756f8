// PCBOARD.SYS, the PCBoard drop file: one record of 128 bytes (record 1),
// in the PCBoard 14 layout ("PCB14", "PCB145") or the PCBoard 12 layout
// ("PCB121" with the caller on COM1, "PCB122" on COM2). The readers fill
// TheDoorState() around the common reader steps and open the port unless
// the call is local. The field tables below are shared with every writer of
// the record (the write-back, the door), which change only their own fields.
//
// Integers are little-endian two's complement. A switch text is two bytes,
// "-1" on, " 0" or "0 " off, read by its numeric value.
#ifndef PORTICO_KIT_STARTUP_PCBOARD_DROP_FILE_H_
#define PORTICO_KIT_STARTUP_PCBOARD_DROP_FILE_H_

#include <cstddef>

namespace kit {

struct RecordField {
  size_t offset;
  size_t length;
};

// PCBoard 14.
namespace pcb14 {
inline constexpr RecordField kPrinter{2, 2};             // switch text
inline constexpr RecordField kPageBell{4, 2};            // switch text
inline constexpr RecordField kCallerAlarm{6, 2};         // switch text
inline constexpr RecordField kSysopFlag{8, 1};           // "N" sysop next, "X" exit after, blank
inline constexpr RecordField kGraphics{11, 1};           // "Y" ANSI, "7" 7-bit line, else plain
inline constexpr RecordField kPortSpeed{13, 5};          // text, "19200"
inline constexpr RecordField kConnectSpeed{18, 5};       // text, or "Local"
inline constexpr RecordField kUserRecord{23, 2};         // int16
inline constexpr RecordField kPassword{40, 12};          // text
inline constexpr RecordField kDownloadLimitK{63, 2};     // int16
inline constexpr RecordField kConference{65, 1};         // byte
inline constexpr RecordField kCreditMinutes{78, 2};      // int16
inline constexpr RecordField kCallerName{84, 25};        // text
inline constexpr RecordField kMinutesLeft{109, 2};       // int16
inline constexpr RecordField kNode{111, 1};              // byte, its value (not a digit)
inline constexpr RecordField kMemorizedMessage{121, 4};  // int32
inline constexpr RecordField kPortDigit{125, 1};         // "1", "2"; "0" or blank for none
}  // namespace pcb14

// PCBoard 12.
namespace pcb12 {
inline constexpr RecordField kPageBell{4, 2};
inline constexpr RecordField kCallerAlarm{6, 2};
inline constexpr RecordField kSysopFlag{8, 2};     // "N ", "X " or blanks
inline constexpr RecordField kSpeed{10, 4};        // text, or starting with "L" for local
inline constexpr RecordField kCallerName{14, 27};  // text
inline constexpr RecordField kGraphics{56, 2};     // first byte "Y" for ANSI
inline constexpr RecordField kUserRecord{70, 2};   // int16
inline constexpr RecordField kSecondsLeft{76, 4};  // single real, Microsoft Binary Format
}  // namespace pcb12

inline constexpr size_t kPcboardRecordLength = 128;

void ReadPcboard14();
void ReadPcboard12();

}  // namespace kit

#endif  // PORTICO_KIT_STARTUP_PCBOARD_DROP_FILE_H_
