#pragma once
// The async runtime: a fixed set of worker threads for command tasks and a
// growing pool for blocking work (process runs, file dialogs, network). Both
// outlive nothing: once the runtime is gone, queued work is dropped and work
// already running finishes on its own thread.
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

#include "framework/unique_task.h"

namespace ravelin::framework {

class ThreadPool {
 public:
  // Threads start on demand, up to `maxThreads`; above `minThreads` an idle
  // thread ends after `idleTimeout`.
  ThreadPool(std::string name, std::size_t minThreads, std::size_t maxThreads,
             std::chrono::milliseconds idleTimeout);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();

  void submit(UniqueTask job);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class TaskRuntime {
 public:
  TaskRuntime();

  // A task of the runtime (a command body); runs on a worker thread.
  void spawn(UniqueTask task) { workers_.submit(std::move(task)); }

  // Blocking work; its result arrives through the future.
  template <class F>
  auto spawnBlocking(F work) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    std::packaged_task<R()> task(std::move(work));
    auto future = task.get_future();
    blocking_.submit(std::move(task));
    return future;
  }

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace ravelin::framework
