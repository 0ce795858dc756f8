// The printer switch of PCBOARD.SYS: record 1 (128 bytes) of the drop file,
// offset 2, two bytes of text, "-1" for on and " 0" for off. The file is
// opened shared with the BBS and its other nodes, read as a whole record and
// written back whole, so every other byte stays as it was. A drop file that
// is not there is not made: both calls throw DosError 53 for it.
#ifndef PORTICO_DOOR_PRINTER_FLAG_H_
#define PORTICO_DOOR_PRINTER_FLAG_H_

#include <string>

namespace door {

// The numeric value of the printer switch of the drop file at DOS name
// `drop_file`.
double ReadPrinterFlag(const std::string& drop_file);
// Switches printing off in the drop file: the field becomes " 0".
void ClearPrinterFlag(const std::string& drop_file);

}  // namespace door

#endif  // PORTICO_DOOR_PRINTER_FLAG_H_
