// DoorState: everything the kit knows about the running door, in one record
// per run, reached through TheDoorState(). It lives on the machine (a fresh
// machine starts with every field at its start value: 0, empty text, fixed
// texts of zero bytes). Start-up fills configuration and presentation, the
// drop-file reader the caller, line, time and switch fields; every other
// part of the kit and the door reads and sets fields directly.
//
// BBS switches keep the BBS's convention (-1 on, 0 off); the kit's own flags
// are 1 / 0. Integer fields filled from text drop files hold 32 bits, so a
// value such as the sysop's level 65535 comes back as it was read; fields
// going into narrower binary fields are clamped there, never here.
#ifndef PORTICO_KIT_STARTUP_DOOR_STATE_H_
#define PORTICO_KIT_STARTUP_DOOR_STATE_H_

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/runtime/fixed_text.h"

namespace kit {

template <size_t N>
using FixedText = platform::FixedText<N>;

// The 16 PC text colours, as the print operations take them.
inline constexpr int Black = 0;
inline constexpr int Blue = 1;
inline constexpr int Green = 2;
inline constexpr int Cyan = 3;
inline constexpr int Red = 4;
inline constexpr int Magenta = 5;
inline constexpr int Brown = 6;
inline constexpr int White = 7;
inline constexpr int Grey = 8;
inline constexpr int LightBlue = 9;
inline constexpr int LightGreen = 10;
inline constexpr int LightCyan = 11;
inline constexpr int LightRed = 12;
inline constexpr int LightMagenta = 13;
inline constexpr int Yellow = 14;
inline constexpr int BrightWhite = 15;

// The kit's flag arguments; the same values as the Yes and No fields.
inline constexpr int Yes = 1;
inline constexpr int No = 0;

// The caller's user data in the shape of a PCBoard users-file entry without
// the name. Fixed texts hold zero bytes until a source fills them.
struct CallerRecord {
  FixedText<24> City;
  FixedText<12> Password;
  FixedText<13> BusinessPhone;
  FixedText<13> HomePhone;
  FixedText<20> LastDateOn;
  FixedText<5> LastTimeOn;
  FixedText<1> ExpertMode;  // "Y" expert, "N" novice
  FixedText<5> Protocol;
  FixedText<10> DirScanDate;
  int32_t SecurityLevel = 0;
  int32_t TimesOn = 0;
  int32_t PageLength = 0;
  int32_t Uploads = 0;
  int32_t Downloads = 0;
  double DailyDownloadBytes = 0;
  FixedText<30> Comment1;
  FixedText<30> Comment2;
  int32_t MinutesUsedToday = 0;
  FixedText<20> ExpirationDate;
  FixedText<20> ExpiredSecurity;  // the users file's one raw byte, as text
  FixedText<50> ConferenceFlags;  // raw bytes
  FixedText<50> ExpiredConferenceFlags;
  FixedText<50> SelectedConferences;
  double TotalDownloadBytes = 0;
  double TotalUploadBytes = 0;
  FixedText<1> DeleteFlag;
  FixedText<5> DoorStartTime;  // "hh:mm"
  int32_t Conference = 0;
  int32_t MemorizedMessage = 0;
  FixedText<5> LogonTime;
  int32_t CallInfoLine13 = 0;  // CALLINFO.BBS lines kept for the write-back
  double CallInfoLine14 = 0;
  int32_t CallInfoLine24 = 0;
  double DownloadLimitK = 0;
  FixedText<10> ExpirationText;                  // DOOR.SYS line 24, kept for the write-back
  std::array<FixedText<4>, 40> LastMessageRead;  // conferences 0-39, raw
};
// Text drop files give numbers past 16 bits: a security level of 65535, a
// hundred thousand calls, minutes overdrawn by more than 32768.
static_assert(std::numeric_limits<decltype(CallerRecord::SecurityLevel)>::max() >= 65535);
static_assert(std::numeric_limits<decltype(CallerRecord::TimesOn)>::max() >= 100000);
static_assert(std::numeric_limits<decltype(CallerRecord::MinutesUsedToday)>::min() <= -70000);

struct DoorState {
  // Identity and configuration.
  // "PCB14", "PCB145", "PCB121", "PCB122", "DOORSYS", "RBBS", "WILDCAT", "DOOR32"
  std::string BbsKind;
  std::string DropFilePath;
  std::string SysopFirstName;
  std::string SysopLastName;
  std::string SysopName;
  std::string DoorName;
  std::string DoorVersion;
  int MultiNode = 0;  // 1: file sharing and record locks are offered
  std::string UserFilePath;

  // Caller.
  std::string CallerName;
  std::string CallerFirstName;
  int CallerIsSysop = 0;
  int32_t UserRecord = 0;  // 1-based record of the users file
  int32_t NodeNumber = 0;
  CallerRecord Caller;

  // Line.
  int32_t BaudRate = 0;  // 1 is local mode: no port, carrier always present
  int32_t ComPort = 0;   // 1 COM1, 2 COM2, 0 none
  std::string PortName;  // "COM1:" from a PCBoard drop file; "COM0:" local
  int32_t DataBits = 0;  // 8 or 7 (even parity)
  int32_t AnsiMode = 0;
  int LocalPrintOff = 0;
  int LastColour = 0;
  // The colour sequence the caller's terminal was last sent; empty when it
  // may show another colour (see SendColour).
  std::string CallerColour;

  // Time. The log-off moment is a deadline on the machine clock, so it
  // keeps its seconds and midnight means nothing to it; the minute values
  // are derived from it by the routines below, which keep them in step (a
  // door reads them and changes the time only through those routines).
  double MinutesAllowed = 0;  // as the drop file gives them
  double SecondsAllowed = 0;  // the drop file's seconds left, where it has them
  int64_t LogoffAt = 0;       // platform::Machine::Now() at which the time is up
  double LogoffMinute = 0;    // minute of the day of the log-off moment, 0-1439
  double MinutesLeft = 0;     // as last refreshed: whole minutes, a part counting
  double CreditMinutes = 0;
  std::string EntryTime;       // "hh:mm"
  int CallerClockStopped = 0;  // 1 while the sysop chats: no time passes
  int64_t ClockStoppedAt = 0;  // machine time the caller's clock stopped
  int TimeUp = 0;              // 1 once the time-up notice has begun

  // BBS switches, -1 on and 0 off, handed back at exit.
  int32_t PageBell = 0;
  // PORTICO_PAGE_BELL=auto on a drop file without a bell: PageBell follows
  // whether somebody hears a page, until the sysop sets it (console_feed.h).
  bool PageBellFollowsListeners = false;
  int32_t CallerAlarm = 0;
  int32_t SysopNext = 0;
  int32_t ExitAfterCall = 0;
  int32_t DisplayFlag = 0;  // DOOR.SYS line 6
  int32_t PrinterFlag = 0;  // DOOR.SYS line 7

  // Presentation constants, set once at start-up.
  std::array<std::string, 16> ColourTable;
  std::string SeqBlink;
  std::string SeqReset;
  std::string SeqUnderline;
  std::string SeqReverse;
  std::string AllBytes;  // bytes 0..255: the console writer's identity table
  int Yes = 0;
  int No = 0;
  int SingleKey = 0;  // -1: the maximum length of a one-key input
  std::string FileNotFoundText;
  std::string SysopAwayText;

  // The parts of a users-file record that Caller does not hold, carried
  // from the read to the write.
  FixedText<25> UserName;
  FixedText<1> UserFlags;
  FixedText<15> UserReserved;

  // Output.
  int PendingColumn = 0;
  int BlinkNext = 0;
  std::string TimeCheckArmed;  // "N" skips the next time check once

  // Closing.
  int ClosingSequenceOff = 0;
  int BusyFileCreated = 0;
  std::string BusyFileName;

  // String operations.
  std::string OpKeyword;
  std::string OpText;
  std::string OpResult;
  std::string CoderKey;  // the key of CODER1 / CODER2; "" changes nothing

  // Input.
  std::string InputText;
  int UpcaseInput = 0;
  int NoNewlineOnce = 0;
  int FilterControls = 0;

  // Time warnings.
  int LastWarning = 0;
};

// The door state of the run on platform::TheMachine().
DoorState& TheDoorState();

// The presentation constants of start-up: colour sequences, attribute
// sequences, AllBytes, Yes / No, SingleKey and the two standard texts.
void SetPresentationConstants();

// BaudRate 1 marks a local call: no caller line, the console only.
bool LocalMode();
// ComPort as the serial driver takes its port number.
int16_t DriverPort();

// The current minute of the day, from the machine clock.
int MinuteOfDay();
// Seconds left until the log-off moment; 0 once it has passed (never a day
// less the overrun). While the caller's clock is stopped, what was left
// when it stopped. Changes nothing.
double SecondsLeftNow();
// SecondsLeftNow in whole minutes, a part of a minute counting as one: 0
// exactly when the time is up. Changes nothing.
double MinutesLeftNow();
// After MinutesAllowed (and SecondsAllowed) are known: the log-off moment
// that many seconds from now, LogoffMinute, MinutesLeft and EntryTime
// "hh:mm". SecondsAllowed counts when it falls within the minute
// MinutesAllowed names (the BBS gave both, or PCBoard 12 gave seconds only);
// otherwise MinutesAllowed * 60. Time below 0 counts as 0 and above 1439
// minutes as 1439.
void ComputeLogoffMinute();
// Gives the caller `minutes` more (or fewer): CreditMinutes grows by them and
// the log-off moment moves by them, what is left kept within 0..1439
// minutes whatever their size.
void CreditTime(double minutes);
// The caller's clock, stopped while the sysop chats: no time passes for the
// caller, no warning shows and the time is never up. Stopping a stopped
// clock changes nothing. StartCallerClock moves the log-off moment on by
// the time stopped and returns it in seconds (0 when the clock ran).
void StopCallerClock();
double StartCallerClock();
// CallerIsSysop = 1 when the first name is exactly "Sysop" or the name is
// exactly SysopName; otherwise left as it is.
void DecideCallerIsSysop();
// The name up to its first blank; a name without a blank is its own.
std::string FirstName(const std::string& name);

// BbsKind tests: the PCBoard 14 kind also answers to "PCB145", the
// PCBoard 12 kinds by their first five characters.
bool IsPcboard14(const std::string& kind);
bool IsPcboard12(const std::string& kind);

}  // namespace kit

#endif  // PORTICO_KIT_STARTUP_DOOR_STATE_H_
