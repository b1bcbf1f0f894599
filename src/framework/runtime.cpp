/*
 * Runs queued jobs on detached threads that start when needed and end after idling. Pool and
 * threads share one State through shared_ptr, so a thread still busy when the pool is destroyed
 * keeps valid data. The mutex guards the queue, the counters and the stop flag, and is released
 * while a job runs.
 */
#include "framework/runtime.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

namespace ravelin::framework {

struct ThreadPool::State {
  std::string name;
  std::size_t minThreads = 0;
  std::size_t maxThreads = 1;
  std::chrono::milliseconds idleTimeout{0};

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<UniqueTask> jobs;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
};

namespace {

void runJob(UniqueTask& job) {
  // A failing job must not take the thread (or the process) with it.
  try {
    job();
  } catch (const std::exception& e) {
    std::cerr << "task failed: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "task failed\n";
  }
}

}  // namespace

ThreadPool::ThreadPool(std::string name, std::size_t minThreads, std::size_t maxThreads,
                       std::chrono::milliseconds idleTimeout)
    : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  state_->minThreads = minThreads;
  state_->maxThreads = std::max<std::size_t>(1, maxThreads);
  state_->idleTimeout = idleTimeout;
}

ThreadPool::~ThreadPool() {
  const std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->jobs.clear();
  state_->wake.notify_all();
}

void ThreadPool::submit(UniqueTask job) {
  const std::shared_ptr<State> s = state_;
  {
    const std::lock_guard guard(s->mutex);
    if (s->stopping) {
      return;
    }
    s->jobs.push_back(std::move(job));
    // Counting waiting jobs against idle threads, not just asking whether one is idle, matters in
    // bursts: with one idle thread not yet awake, a second job makes 2 > 1 and starts another
    // thread.
    if (s->jobs.size() <= s->idle || s->threads >= s->maxThreads) {
      s->wake.notify_one();
      return;
    }
    // Counted under the lock before the thread exists, so concurrent submits can't pass
    // maxThreads.
    ++s->threads;
  }
  std::thread([s] {
    // Linux takes at most 15 characters here, so `ravelin-blocking` shows as `ravelin-blockin`.
    pthread_setname_np(pthread_self(), s->name.substr(0, 15).c_str());
    std::unique_lock lock(s->mutex);
    while (true) {
      ++s->idle;
      // The condition is tested before sleeping, so a new thread takes its job at once. It is
      // tested again on timeout, so a false result means the queue is empty and ending strands no
      // job.
      const bool woken =
          s->wake.wait_for(lock, s->idleTimeout, [&] { return s->stopping || !s->jobs.empty(); });
      --s->idle;
      if (s->stopping || (!woken && s->threads > s->minThreads)) {
        break;
      }
      if (s->jobs.empty()) {
        continue;
      }
      auto next = std::move(s->jobs.front());
      s->jobs.pop_front();
      lock.unlock();
      runJob(next);
      next = UniqueTask();  // captured state goes before the lock is taken again
      lock.lock();
    }
    --s->threads;
  }).detach();
}

TaskRuntime::TaskRuntime()
    : workers_("ravelin-worker", 0, std::max(2U, std::thread::hardware_concurrency()),
               std::chrono::seconds(30)),
      blocking_("ravelin-blocking", 0, 64, std::chrono::seconds(10)) {}

}  // namespace ravelin::framework
