#pragma once
// A move-only callable without arguments: work handed between threads often
// owns what cannot be copied (a pending reply, a promise).
#include <memory>
#include <type_traits>
#include <utility>

namespace ravelin::framework {

class UniqueTask {
 public:
  UniqueTask() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueTask>>>
  UniqueTask(F work)  // NOLINT(google-explicit-constructor): used like std::function
      : impl_(std::make_unique<Impl<F>>(std::move(work))) {}

  void operator()() { impl_->call(); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Base {
    Base() = default;
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;
    virtual ~Base() = default;
    virtual void call() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F work) : work_(std::move(work)) {}
    void call() override { work_(); }
    F work_;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace ravelin::framework
