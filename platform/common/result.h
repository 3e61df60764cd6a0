// Result<T, S>: the value a call produced, or the status that says why there is none.
//
// Every layer below control/ answers with this type (or, when there is no value, with its
// status enum alone, itself declared [[nodiscard]]). S is a facility's status enum whose
// enumerator `Ok` means success; a Result never holds `Ok` without a value. Reading the value of
// a failed Result is a programming error and aborts, so callers test `ok()` (or the bool
// conversion) first.
//
// Result<T, ErrorText> is the same answer for a call whose caller has nothing to decide on the
// failure but shows it to a person (the vq command prints it, a test streams it): the failure is
// the message itself, read with error() or message(). Result<void, ErrorText> is its form for a
// call that gives no value: a default-made one is a success, one made from an ErrorText a failure.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vq {

// The failure of a call as the text a person reads ("cannot create /x: Permission denied").
class ErrorText {
 public:
  explicit ErrorText(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

namespace detail {

// The value half that every form of Result shares; only a success holds a value.
template <typename T>
class ResultValue {
 public:
  T& value() & { return Checked(); }
  const T& value() const& { return Checked(); }
  T&& value() && { return std::move(Checked()); }
  T& operator*() & { return Checked(); }
  const T& operator*() const& { return Checked(); }
  T* operator->() { return &Checked(); }
  const T* operator->() const { return &Checked(); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }

 protected:
  ResultValue() = default;
  explicit ResultValue(T value) : value_(std::move(value)) {}

  std::optional<T> value_;

 private:
  T& Checked() {
    if (!value_) std::abort();
    return *value_;
  }
  const T& Checked() const {
    if (!value_) std::abort();
    return *value_;
  }
};

}  // namespace detail

template <typename T, typename S>
class [[nodiscard]] Result : public detail::ResultValue<T> {
  static_assert(std::is_enum_v<S>, "the status of a Result is an enum with an Ok enumerator");

 public:
  // A success holding `value`.
  Result(T value) : detail::ResultValue<T>(std::move(value)), status_(S::Ok) {}  // NOLINT
  // A failure; `status` must not be S::Ok (a success without a value would lie to the caller).
  Result(S status) : status_(status == S::Ok ? FailureFor(status) : status) {}  // NOLINT

  bool ok() const { return status_ == S::Ok; }
  explicit operator bool() const { return ok(); }
  S status() const { return status_; }

  // As for std::optional: equal to a value only when it holds one equal to it; a failure equals
  // no value (compare status() to tell failures apart).
  template <typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Result> && !std::is_same_v<U, S>)
  friend bool operator==(const Result& result, const U& other) {
    return result.ok() && *result.value_ == other;
  }

 private:
  // S::Ok given as a failure is a caller's bug; abort at once rather than hand out no value.
  static S FailureFor(S) { std::abort(); }

  S status_;
};

template <typename T>
class [[nodiscard]] Result<T, ErrorText> : public detail::ResultValue<T> {
 public:
  // A success holding `value`.
  Result(T value) : detail::ResultValue<T>(std::move(value)) {}  // NOLINT
  // A failure that says why in `error`.
  Result(ErrorText error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return this->value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The failure, to hand on to the caller's own Result; asking a success for it aborts.
  const ErrorText& error() const {
    if (ok()) std::abort();
    return error_;
  }
  // The failure's text; empty for a success, so that a check may show it whatever the outcome.
  const std::string& message() const { return error_.message(); }

  // As for std::optional: equal to a value only when it holds one equal to it.
  template <typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, ErrorText>)
  friend bool operator==(const Result& result, const U& other) {
    return result.ok() && *result.value_ == other;
  }

 private:
  ErrorText error_{std::string()};
};

template <>
class [[nodiscard]] Result<void, ErrorText> {
 public:
  // A success.
  Result() = default;
  // A failure that says why in `error`.
  Result(ErrorText error) : failed_(true), error_(std::move(error)) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // The failure, to hand on to the caller's own Result; asking a success for it aborts.
  const ErrorText& error() const {
    if (ok()) std::abort();
    return error_;
  }
  // The failure's text; empty for a success, so that a check may show it whatever the outcome.
  const std::string& message() const { return error_.message(); }

 private:
  bool failed_ = false;
  ErrorText error_{std::string()};
};

}  // namespace vq
