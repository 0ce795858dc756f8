// TEMPORARY: only counts; removed when branch `startup` delivers the
// write-back.
#include "kit/services/write_back_pending.h"

namespace kit {
namespace {

int count = 0;

}  // namespace

void WriteBackDropFile() {
  ++count;
}

int PendingWriteBackCount() {
  return count;
}

}  // namespace kit
