// Handing the caller's state back to the BBS at exit: the drop file read at
// start-up is rewritten with the switches, the time left, the credit and
// the caller data the kit holds. CloseDoor calls WriteBackDropFile, which
// picks the write-back by BbsKind.
//
// Every write-back writes a whole new file beside the old one and renames
// it over it (platform/dos/file_replacement.h), so a crash, a kill or a full
// disk leaves the old file or the new one, never a mix; owner and mode are
// kept. PCBOARD.SYS keeps every byte but its fields of record 1 (bytes
// after the record included). The text files are rewritten line by line
// for the lines the kit owns; an owned line whose value did not change is
// kept as the BBS wrote it, and lines after the owned ones are copied
// unchanged. Texts are CP437 bytes; lines end with CR LF.
#ifndef PORTICO_KIT_SERVICES_DROP_FILE_WRITE_BACK_H_
#define PORTICO_KIT_SERVICES_DROP_FILE_WRITE_BACK_H_

namespace kit {

// The write-back for BbsKind ("PCB14", "PCB145", "PCB12x", "DOORSYS",
// "WILDCAT", "RBBS"); any other kind touches no file.
void WriteBackDropFile();

// The five write-backs. A file that cannot be read or written (gone, no
// room, no permission) is reported on the console, and on stderr when the
// console is headless, and stays as it was; the door's end goes on.
void WriteBackPcboard14();
void WriteBackPcboard12();
void WriteBackDoorSys();
void WriteBackCallInfo();
void WriteBackDorInfo();

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_DROP_FILE_WRITE_BACK_H_
