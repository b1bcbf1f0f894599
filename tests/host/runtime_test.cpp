/*
 * Checks that a TaskRuntime returns results, runs blocking jobs side by side and survives jobs
 * that throw. Work enters through spawn, which is used here without a result, or through
 * spawnBlocking, whose future carries the value or the exception. The tests wait with a time limit
 * before get, so a stuck job is reported as a failure.
 */
#include "framework/runtime.h"

#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace ravelin::framework {
namespace {

constexpr auto kHangGuard = std::chrono::seconds(60);

TEST(TaskRuntime, BlockingWorkReturnsItsResult) {
  TaskRuntime runtime;
  auto future = runtime.spawnBlocking([] { return std::string("fertig"); });
  ASSERT_EQ(future.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(future.get(), "fertig");
}

TEST(TaskRuntime, BlockingWorkRunsSideBySideNotInTurn) {
  // Each job waits for all others to have started: run one after another,
  // they would never finish.
  constexpr int kJobs = 24;
  TaskRuntime runtime;
  std::barrier all(kJobs);
  std::vector<std::future<int>> futures;
  for (int i = 0; i < kJobs; ++i) {
    // The barrier is shared by reference, while i is copied because the loop goes on changing it.
    futures.push_back(runtime.spawnBlocking([&all, i] {
      all.arrive_and_wait();
      return i;
    }));
  }
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_EQ(futures[static_cast<std::size_t>(i)].wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(futures[static_cast<std::size_t>(i)].get(), i);
  }
}

TEST(TaskRuntime, AFailingTaskLeavesTheRuntimeWorking) {
  TaskRuntime runtime;
  runtime.spawn([] { throw std::runtime_error("task failure"); });
  std::promise<int> done;
  auto result = done.get_future();
  // A promise can only be moved, so spawn must take move-only callables.
  runtime.spawn([promise = std::move(done)]() mutable { promise.set_value(42); });
  ASSERT_EQ(result.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(result.get(), 42);
  auto failed =
      runtime.spawnBlocking([]() -> int { throw std::runtime_error("blocking failure"); });
  ASSERT_EQ(failed.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_THROW(failed.get(), std::runtime_error);
}

}  // namespace
}  // namespace ravelin::framework
