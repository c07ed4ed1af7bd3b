// The own stack: activations start at its top, leave it for good from any
// depth, and carry exceptions back to the entering side.
#include "sys/own_stack.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace docview {
namespace {

struct Seen {
  const char* local = nullptr;
  bool onOwnStack = false;
  int afterLeave = 0;
  int depth = 0;
};
Seen seen;

bool WithinOwnStack(const void* p) {
  return static_cast<const char*>(p) >= static_cast<const char*>(OwnStackBase()) &&
         static_cast<const char*>(p) < static_cast<const char*>(OwnStackTop());
}

void NoteFrame() {
  char here = 0;
  seen.local = &here;
  seen.onOwnStack = OnOwnStack();
}

void Deep(int n) {
  volatile char pad[256] = {};
  (void)pad;
  seen.depth = n;
  if (n == 0) {
    LeaveOwnStack();
    ++seen.afterLeave;  // never reached
    return;
  }
  Deep(n - 1);
  ++seen.afterLeave;
}

TEST(OwnStack, RunsTheBodyOnItsOwnStack) {
  seen = {};
  EXPECT_FALSE(OnOwnStack());
  RunOnOwnStack(NoteFrame);
  EXPECT_TRUE(seen.onOwnStack);
  EXPECT_TRUE(WithinOwnStack(seen.local));
  EXPECT_FALSE(OnOwnStack());
}

TEST(OwnStack, LeavingFromDeepInsideSkipsEveryReturn) {
  seen = {};
  RunOnOwnStack([] { Deep(200); });
  EXPECT_EQ(seen.depth, 0);
  EXPECT_EQ(seen.afterLeave, 0);
  EXPECT_FALSE(OnOwnStack());
}

TEST(OwnStack, EveryActivationStartsAtTheTop) {
  seen = {};
  RunOnOwnStack(NoteFrame);
  const char* first = seen.local;
  RunOnOwnStack([] { Deep(100); });  // abandons a deep stack
  RunOnOwnStack(NoteFrame);
  EXPECT_EQ(seen.local, first);
}

TEST(OwnStack, AnExceptionComesBackToTheEnteringSide) {
  EXPECT_THROW(RunOnOwnStack([] { throw std::runtime_error("out"); }), std::runtime_error);
  EXPECT_FALSE(OnOwnStack());
  seen = {};
  RunOnOwnStack(NoteFrame);  // and the stack serves again
  EXPECT_TRUE(seen.onOwnStack);
}

TEST(OwnStack, OnTheOwnStackARunIsACallInPlace) {
  seen = {};
  RunOnOwnStack([] {
    RunOnOwnStack(NoteFrame);
    seen.afterLeave = 7;  // the inner run returned here
  });
  EXPECT_TRUE(seen.onOwnStack);
  EXPECT_EQ(seen.afterLeave, 7);
}

TEST(OwnStack, LeavingOffTheOwnStackDoesNothing) {
  LeaveOwnStack();
  EXPECT_FALSE(OnOwnStack());
}

}  // namespace
}  // namespace docview
