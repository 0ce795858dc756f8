// File extras of the kit for door authors: a busy marker for doors that
// take one caller at a time across the nodes, a file-exists test, and files
// opened by a mode letter on numbered channels.
//
// Names are DOS names (platform/dos/names.h). A channel is a number 1-255,
// as the runtime numbered its open files; OpenByMode takes the lowest free
// one, and the file stays open on it until CloseChannel (or the end of the
// program). The channels live with the machine, as DOS's open files did.
// Failures of the file system throw platform::DosError for the door's error
// trap: 52 for a channel with no file open, 67 when all 255 are in use, 63
// for a record number below 1, and the numbers of platform/dos/file.h.
#ifndef PORTICO_KIT_EXTRAS_FILE_EXTRAS_H_
#define PORTICO_KIT_EXTRAS_FILE_EXTRAS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/file.h"

namespace kit {

// When BusyFileName exists, another node has the door: "Sorry, but
// <DoorName> is in use by the other node." and the door closes (never
// returns). Otherwise the marker is made, holding one line, and
// BusyFileCreated set to 1 so that the closing of the door removes it.
void MarkDoorBusy();

// -1 when a directory entry (file or directory) matches name, 0 when none
// does or its directory is missing.
int FileExists(const std::string& name);

// Opens a file on the next free channel and returns the channel: "I" reads
// text (a missing file shows FileNotFoundText with a bell and gives -1),
// "O" writes a new or emptied text file, "A" appends text, "R" reads and
// writes records of record_length bytes (128 when below 1), "B" reads and
// writes bytes anywhere. A shared flag of 1 on a multi-node system opens
// it shared (others may read and write it too); otherwise no other program
// may open it while it is open here (an open that meets it is retried as
// the sharing retry count says, then fails with 70). Any other letter
// (they are capitals) opens nothing and still returns the free channel.
int OpenByMode(const std::string& name, const std::string& mode, int shared, int record_length);

// The file open on a channel.
platform::DosFile& ChannelFile(int channel);
// The record length a channel was opened with.
int ChannelRecordLength(int channel);
// Record n (from 1) of a channel's file, always the record length long:
// zero bytes where the file has none.
std::string GetRecord(int channel, int64_t n);
// Writes record n, the text padded with blanks or cut to the record length.
void PutRecord(int channel, int64_t n, std::string_view record);
// Closes a channel's file; a free channel is left alone.
void CloseChannel(int channel);

}  // namespace kit

#endif  // PORTICO_KIT_EXTRAS_FILE_EXTRAS_H_
