// Secret text and bytes: PINs, passwords and private key material.
//
// The storage is wiped (WipeMemory) when it is released or reallocated, so no copy of a
// secret outlives its owner. Secrets are move-only on purpose: a copy is one more place to wipe.
// They have no stream operator, so they cannot end up in a log by accident.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "platform/common/wipe_memory.h"

namespace vq {

template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    WipeMemory(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const {
    return true;
  }
};

// A zero-terminated secret text of CharT units (char for local text, char16_t for UTF-16).
// size() counts the units before the terminator; data() is always terminated.
template <typename CharT>
class BasicSecret {
 public:
  BasicSecret() : units_(1, CharT{}) {}
  explicit BasicSecret(std::basic_string_view<CharT> text) {
    units_.reserve(text.size() + 1);
    units_.assign(text.begin(), text.end());
    units_.push_back(CharT{});
  }
  BasicSecret(const BasicSecret&) = delete;
  BasicSecret& operator=(const BasicSecret&) = delete;
  BasicSecret(BasicSecret&&) noexcept = default;
  BasicSecret& operator=(BasicSecret&&) noexcept = default;

  // An explicit copy, for the rare place that must hand a secret on and keep it too.
  BasicSecret Clone() const { return BasicSecret(view()); }

  const CharT* c_str() const { return units_.data(); }
  std::size_t size() const { return units_.size() - 1; }
  bool empty() const { return size() == 0; }
  std::basic_string_view<CharT> view() const { return {units_.data(), size()}; }

  void Append(std::basic_string_view<CharT> more) {
    units_.pop_back();
    units_.insert(units_.end(), more.begin(), more.end());
    units_.push_back(CharT{});
  }

 private:
  std::vector<CharT, WipingAllocator<CharT>> units_;
};

using SecretString = BasicSecret<char>;   // local text
using SecretU16 = BasicSecret<char16_t>;  // UTF-16, as automation strings carry it
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Compares two secrets in time that depends only on their lengths.
bool ConstantTimeEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace vq
