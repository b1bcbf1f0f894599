#pragma once
// Results as values: every fallible call of the framework returns either its
// value or one error that says why, never an exception across a call boundary.
// An error is passed on whole (`return x.error();`), so its kind survives
// every layer up to whoever decides by it.
#include <exception>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace ravelin::framework {

struct Error {
  std::string message;
  // For callers that decide by kind rather than by text: a value of the failing
  // module's own enumeration (from 1); 0 when it names no kind.
  int code = 0;
};

// Logs and test messages show the text.
inline std::ostream& operator<<(std::ostream& out, const Error& error) {
  return out << error.message;
}

// The text of an exception caught where it must become a result.
inline std::string exceptionText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

inline Error fail(std::string message) {
  return Error{std::move(message)};
}

template <class Code>
requires std::is_enum_v<Code>
inline Error fail(Code code, std::string message) {
  return Error{std::move(message), static_cast<int>(code)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error error)
      : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
  [[nodiscard]] T& value() & { return std::get<0>(state_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  [[nodiscard]] const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error)
      : error_(std::move(error)), failed_(true) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  [[nodiscard]] const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace ravelin::framework
