// TEMPORARY stand-in for the drop-file write-back of branch `startup`
// (kit/services/drop_file_write_back.h); removed when it is merged.
#ifndef PORTICO_KIT_SERVICES_WRITE_BACK_PENDING_H_
#define PORTICO_KIT_SERVICES_WRITE_BACK_PENDING_H_

namespace kit {

void WriteBackPcboard14();
void WriteBackPcboard12();
void WriteBackDoorSys();
void WriteBackCallInfo();
void WriteBackDorInfo();

// How often a write-back ran, for the tests until the real one lands.
int PendingWriteBackCount();

}  // namespace kit

#endif  // PORTICO_KIT_SERVICES_WRITE_BACK_PENDING_H_
