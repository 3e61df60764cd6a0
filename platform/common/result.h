// Result<T, S>: the value a call produced, or the status that says why there is none.
//
// Every layer below control/ answers with this type (or, when there is no value, with its
// status enum alone, itself declared [[nodiscard]]). S is a facility's status enum whose
// enumerator `Ok` means success; a Result never holds `Ok` without a value. Reading the value of
// a failed Result is a programming error and aborts, so callers test `ok()` (or the bool
// conversion) first.
#pragma once

#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>

namespace vq {

template <typename T, typename S>
class [[nodiscard]] Result {
  static_assert(std::is_enum_v<S>, "the status of a Result is an enum with an Ok enumerator");

 public:
  // A success holding `value`.
  Result(T value) : value_(std::move(value)), status_(S::Ok) {}  // NOLINT(google-explicit-constructor)
  // A failure; `status` must not be S::Ok (a success without a value would lie to the caller).
  Result(S status) : status_(status == S::Ok ? FailureFor(status) : status) {}  // NOLINT

  bool ok() const { return status_ == S::Ok; }
  explicit operator bool() const { return ok(); }
  S status() const { return status_; }

  T& value() & { return Checked(); }
  const T& value() const& { return Checked(); }
  T&& value() && { return std::move(Checked()); }
  T& operator*() & { return Checked(); }
  const T& operator*() const& { return Checked(); }
  T* operator->() { return &Checked(); }
  const T* operator->() const { return &Checked(); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return ok() ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }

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
  T& Checked() {
    if (!value_) std::abort();
    return *value_;
  }
  const T& Checked() const {
    if (!value_) std::abort();
    return *value_;
  }

  std::optional<T> value_;
  S status_;
};

}  // namespace vq
