#pragma once

#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace ravelin {

// The paths that wait for the page's take_pending. A holder that leaves its
// guard by an exception marks the lock broken for good, so that a half-written
// list is never handed out as if it were whole.
class Pending {
 public:
  static constexpr std::size_t kMaxPaths = 50;

  class Guard {
   public:
    explicit Guard(Pending& owner)
        : owner_(owner), lock_(owner.mutex_), exceptionsAtEntry_(std::uncaught_exceptions()) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptionsAtEntry_) {
        owner_.broken_ = true;
      }
    }

    [[nodiscard]] bool broken() const { return owner_.broken_; }
    std::vector<std::string>& paths() { return owner_.paths_; }

   private:
    Pending& owner_;
    std::lock_guard<std::mutex> lock_;
    int exceptionsAtEntry_;
  };

  [[nodiscard]] Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  bool broken_ = false;
  std::vector<std::string> paths_;
};

}  // namespace ravelin
