// UniqueResource owns one handle of a C API and releases it exactly once.
//
// One template serves every handle kind; each facility declares a one-line alias beside its API,
// for example `using UniqueFd = UniqueResource<int, CloseFd, -1>;` (unique_fd.h). Move-only: a
// handle has one owner, and `release()` is the only way to hand it on.
#pragma once

#include <utility>

namespace vq {

template <typename T, auto Close, auto Invalid = T{}>
class UniqueResource {
 public:
  UniqueResource() = default;
  explicit UniqueResource(T handle) : handle_(handle) {}
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : handle_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueResource() { reset(); }

  T get() const { return handle_; }
  explicit operator bool() const { return handle_ != static_cast<T>(Invalid); }

  // Gives up ownership without closing.
  T release() { return std::exchange(handle_, static_cast<T>(Invalid)); }

  // Closes the current handle (if any) and takes `handle`.
  void reset(T handle = static_cast<T>(Invalid)) {
    T old = std::exchange(handle_, handle);
    if (old != static_cast<T>(Invalid)) Close(old);
  }

  // For C APIs that return a handle through an out pointer: closes the current one first.
  T* put() {
    reset();
    return &handle_;
  }

 private:
  T handle_ = static_cast<T>(Invalid);
};

}  // namespace vq
