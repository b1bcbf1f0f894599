#include "main/host_main.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <thread>

namespace ravelin {
namespace {

TEST(ContextThread, HasAnEightMebibyteStackAndIsJoined) {
  std::size_t stack = 0;
  bool otherThread = false;
  const auto caller = std::this_thread::get_id();
  ASSERT_TRUE(runOnThreadWithStack(kContextStackBytes, [&] {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    otherThread = std::this_thread::get_id() != caller;
  }));
  // Joined: what the thread wrote is there once the call returns.
  EXPECT_TRUE(otherThread);
  EXPECT_GE(stack, 8'388'608U);
}

TEST(ContextThread, ReportsAThreadThatCannotBeCreated) {
  bool ran = false;
  // A stack smaller than the system minimum is refused before any thread exists.
  EXPECT_FALSE(runOnThreadWithStack(1, [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

// The work runs under a C thread start routine: whatever it throws stays on
// that thread, and the caller goes on as with work that built nothing.
TEST(ContextThread, AThrowingTaskEndsOnItsThreadAndIsJoined) {
  bool before = false;
  EXPECT_TRUE(runOnThreadWithStack(kContextStackBytes, [&] {
    before = true;
    throw std::runtime_error("context");
  }));
  EXPECT_TRUE(before);
  EXPECT_TRUE(runOnThreadWithStack(kContextStackBytes, [] { throw 7; }));
}

}  // namespace
}  // namespace ravelin
