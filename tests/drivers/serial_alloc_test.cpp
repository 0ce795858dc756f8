// The interrupt path allocates nothing: every allocation of the process is
// counted while interrupt-driven transfers run.
#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/drivers/serial_fixture.h"

// The replaced operators pair malloc with free, which GCC cannot see
// through once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// The whole family without alignment, so that no allocation made through
// one of them is freed by another's partner (the sanitizer checks this).
namespace {
void* Allocate(std::size_t size) {
  if (counting) ++allocations;
  return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace serial_test {
namespace {

TEST_F(SerialTest, InterruptPathAllocatesNothing) {
  auto owned = std::make_unique<TrickleLine>(Text(4000, 'a'), 3);
  TrickleLine& com1 = *owned;
  machine().AttachLine(0, std::move(owned));
  ASSERT_EQ(Open(), 0);
  com1.Start();
  machine().uart(0).EmulateLineSpeed(true);
  std::string text = Text(4000, '0');
  int16_t port = 1, status = 99;
  RunTicks(1);
  counting = true;
  drivers::ComWrite(port, text, status);
  while (!com1.done() || Pending() > 0)
    machine().Idle();
  RunTicks(3);
  counting = false;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_TRUE(SameBytes(com1.sent(), text));
  EXPECT_EQ(RxCount(), 4000);
}

}  // namespace
}  // namespace serial_test
