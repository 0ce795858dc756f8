// TEMPORARY: does nothing but count; removed when branch `startup` delivers
// the write-back.
#include "kit/services/write_back_pending.h"

namespace kit {
namespace {

int count = 0;

}  // namespace

void WriteBackPcboard14() {
  ++count;
}
void WriteBackPcboard12() {
  ++count;
}
void WriteBackDoorSys() {
  ++count;
}
void WriteBackCallInfo() {
  ++count;
}
void WriteBackDorInfo() {
  ++count;
}
int PendingWriteBackCount() {
  return count;
}

}  // namespace kit
