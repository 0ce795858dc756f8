#include "platform/error_sink.h"

#include <gtest/gtest.h>

namespace {

using platform::ErrorLines;
using platform::StandardError;
using platform::SwapStandardError;

// A report kept for later (a line opened when first used keeps
// StandardError()) goes wherever stderr's lines go at the time it is made.
TEST(ErrorSink, StandardErrorPassesLinesToWhatIsSwappedInWhileItIs) {
  platform::ErrorSink& kept = StandardError();
  ErrorLines first;
  ErrorLines second;
  platform::ErrorSink* const before = SwapStandardError(&first);
  kept.Line("one");
  EXPECT_EQ(SwapStandardError(&second), &first);
  kept.Line("two");
  EXPECT_EQ(SwapStandardError(before), &second);
  EXPECT_EQ(first.str(), "one\n");
  EXPECT_EQ(second.str(), "two\n");
  second.clear();
  EXPECT_EQ(second.str(), "");
}

}  // namespace
