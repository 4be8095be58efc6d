#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tenvora {

// What callers branch on; the text beside it is what the page or the phone sees, unchanged.
// A new kind goes last, with its name in error_kind_names.hpp.
enum class ErrorKind {
  Other,
  TimedOut,
  Closed,
  NotConnected,
  Unreachable,
  TooLarge,
  Revoked,
  HistoryExpired,
  SequenceGap,
  RefusedByPeer,
  Refused,
  Unauthentic,
  Invalid,
  Busy,
  // A wait given up by its caller (a race lost, a time limit reached).
  Cancelled,
  // The peer no longer has what was asked for.
  NotFound,
  // Replaced in place but not made durable: what is stored may differ from what the caller keeps.
  Uncommitted,
  // Protected storage is locked: the same call may succeed once the user unlocks it.
  Locked,
  // This computer cannot do what was asked, however often it is asked.
  Unsupported,
};

// The error side carries the short English text that reaches the page or the phone unchanged.
struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Other;
};

inline Error fail(std::string message) {
  return Error{std::move(message)};
}

inline Error fail(ErrorKind kind, std::string message) {
  return Error{std::move(message), kind};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_).message; }
  ErrorKind error_kind() const { return std::get<1>(state_).kind; }
  Error take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.message; }
  ErrorKind error_kind() const { return error_.kind; }
  Error take_error() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace tenvora
