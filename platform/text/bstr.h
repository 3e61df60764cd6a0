// Automation strings (BSTR): counted UTF-16 strings, as OLE Automation lays them out.
//
// Layout: a 32-bit byte count, then the UTF-16 units, then a zero unit; a BSTR points at the
// first unit. Null is a valid BSTR everywhere and means the empty string. The allocation is
// malloc's, so a string made in the module can be freed by a client that uses these same
// functions, and the other way round.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

using OLECHAR = char16_t;
using BSTR = OLECHAR*;

extern "C" {
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t units);
BSTR SysAllocStringByteLen(const char* bytes, std::uint32_t byteCount);
std::uint32_t SysStringLen(BSTR text);
std::uint32_t SysStringByteLen(BSTR text);
void SysFreeString(BSTR text);
}

namespace vq {

// SysAllocStringLen(nullptr, units) without zeroing the units, for a caller that writes every one
// of them at once (the terminator is written here).
BSTR AllocStringUnits(std::uint32_t units);

// Owns one BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text)
      : p_(SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()))) {}
  static Bstr Adopt(BSTR p) {
    Bstr b;
    b.p_ = p;
    return b;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Bstr& operator=(Bstr&& o) noexcept {
    if (this != &o) {
      SysFreeString(p_);
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~Bstr() { SysFreeString(p_); }

  BSTR get() const { return p_; }
  BSTR release() { return std::exchange(p_, nullptr); }
  BSTR* put() {
    SysFreeString(p_);
    p_ = nullptr;
    return &p_;
  }
  bool is_null() const { return p_ == nullptr; }
  std::u16string_view view() const { return {p_ ? p_ : u"", SysStringLen(p_)}; }

 private:
  BSTR p_ = nullptr;
};

// The automation string up to its first zero unit (the view a "-1 length" conversion sees).
inline std::u16string_view UntilZero(BSTR s) {
  if (s == nullptr) return {};
  std::u16string_view v(s, SysStringLen(s));
  return v.substr(0, v.find(u'\0'));
}

}  // namespace vq
