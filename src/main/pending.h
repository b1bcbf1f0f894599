#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ravelin {

struct CheckedFile;

// One file of a hand-over: a path still to be checked, a file the host has
// checked and holds open already (a session brought back), or one that is
// refused already and only needs to be named.
struct PendingItem {
  std::string path;
  std::shared_ptr<CheckedFile> file;  // with `name`
  std::string name;
  std::string refusal;  // German reason; non-empty for a refused item
};

// The files of one hand-over (a launch, a drop), kept apart so that no
// hand-over fails or is cut for another's sake.
using Hand = std::vector<PendingItem>;

// The hand-overs that wait for the page's take_pending, in order of arrival.
// A holder that leaves its guard by an exception marks the lock broken for
// good, so that a half-written list is never handed out as if it were whole.
class Pending {
 public:
  // Checked and offered at once, per hand-over; the rest of a larger one is
  // named as refused.
  static constexpr std::size_t kMaxPaths = 50;
  // All hand-overs together; a launch beyond it is refused and told so.
  static constexpr std::size_t kMaxWaiting = 5000;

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
    std::deque<Hand>& hands() { return owner_.hands_; }
    [[nodiscard]] std::size_t waiting() const {
      std::size_t count = 0;
      for (const Hand& hand : owner_.hands_) {
        count += hand.size();
      }
      return count;
    }

   private:
    Pending& owner_;
    std::lock_guard<std::mutex> lock_;
    int exceptionsAtEntry_;
  };

  [[nodiscard]] Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  bool broken_ = false;
  std::deque<Hand> hands_;
};

}  // namespace ravelin
