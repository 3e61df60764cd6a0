/*
 * Turns a VARIANT argument into a SHORT, LONG, ULONG or BSTR in two stages. Read first reduces the
 * variant types it knows, by value or by reference, to a Scalar of one of a few kinds; ToInteger
 * or CoerceToBstr then switches on that kind and converts. A further variant type therefore needs
 * only a case in Read, as long as it fits an existing kind. VariantInit and VariantClear manage
 * the variant itself and take no part in the coercions.
 */
#include "platform/automation/variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/text/local_text.h"

namespace vq::automation {
namespace {

// The value of a variant as a wide integer, following one level of by-reference. A by-reference
// VT_VARIANT may point only at a variant that holds its value itself: the platform's coercion
// refuses a chain of references (Nested), and following one without a limit would let a variant
// that points at itself hold the caller forever.
enum class Kind { Integer, Unsigned, Real, Text, Empty, Nested, Other };
// kind tells which field holds the value: i for Integer, u for Unsigned, d for Real, text for
// Text. The text pointer is borrowed from the variant that was read, so it must not be freed here.
struct Scalar {
  Kind kind = Kind::Other;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  BSTR text = nullptr;
};

Scalar Read(const VARIANT& v) {
  Scalar s;
  const bool ref = (v.vt & VT_BYREF) != 0;
  const VARTYPE t = v.vt & VT_TYPEMASK;
  // The result stays Kind::Other, which the coercions answer with DISP_E_TYPEMISMATCH.
  if (ref && v.byref == nullptr) return s;
  // Without this test an array of VT_I4 would pass as a VT_I4, and part of its pointer would be
  // read as the number.
  if ((v.vt & ~(VT_BYREF | VT_TYPEMASK)) != 0) return s;  // arrays and other flags
  // Reads through v.byref or straight from the union member; the member's own type decides how
  // many bytes are read.
  auto P = [&](auto* p) { return ref ? *static_cast<decltype(p)>(v.byref) : *p; };
  switch (t) {
    case VT_EMPTY:
      if (!ref) s.kind = Kind::Empty;
      break;
    case VT_I1:
      s = {Kind::Integer, P(&v.cVal)};
      break;
    case VT_I2:
      s = {Kind::Integer, P(&v.iVal)};
      break;
    case VT_I4:
      s = {Kind::Integer, P(&v.lVal)};
      break;
    case VT_INT:
      s = {Kind::Integer, P(&v.intVal)};
      break;
    case VT_I8:
      s = {Kind::Integer, P(&v.llVal)};
      break;
    case VT_BOOL:
      // A nonzero boolean becomes -1, the value of VARIANT_TRUE, so its text is "-1".
      s = {Kind::Integer, P(&v.boolVal) ? -1 : 0};
      break;
    case VT_UI1:
      s.kind = Kind::Unsigned;
      s.u = P(&v.bVal);
      break;
    case VT_UI2:
      s.kind = Kind::Unsigned;
      s.u = P(&v.uiVal);
      break;
    case VT_UI4:
      s.kind = Kind::Unsigned;
      s.u = P(&v.ulVal);
      break;
    case VT_UINT:
      s.kind = Kind::Unsigned;
      s.u = P(&v.uintVal);
      break;
    case VT_UI8:
      s.kind = Kind::Unsigned;
      s.u = P(&v.ullVal);
      break;
    case VT_R4:
      s.kind = Kind::Real;
      s.d = P(&v.fltVal);
      break;
    case VT_R8:
      s.kind = Kind::Real;
      s.d = P(&v.dblVal);
      break;
    case VT_BSTR:
      s.kind = Kind::Text;
      s.text = P(&v.bstrVal);
      break;
    case VT_VARIANT:
      if (ref) {
        const auto& inner = *static_cast<const VARIANT*>(v.byref);
        if ((inner.vt & VT_BYREF) != 0) {
          s.kind = Kind::Nested;
          return s;
        }
        // Recurses once at most, since the inner variant is known not to be by-reference.
        return Read(inner);
      }
      break;
    default:
      break;
  }
  return s;
}

// Signed value within [lo, hi], as VariantChangeType coerces: reals round half to even, text is
// parsed as a decimal number.
template <typename T>
HRESULT ToInteger(const VARIANT& v, T* out) {
  constexpr auto lo = static_cast<long double>(std::numeric_limits<T>::min());
  constexpr auto hi = static_cast<long double>(std::numeric_limits<T>::max());
  Scalar s = Read(v);
  long double value = 0;
  switch (s.kind) {
    case Kind::Empty:
      value = 0;
      break;
    case Kind::Integer:
      value = static_cast<long double>(s.i);
      break;
    case Kind::Unsigned:
      value = static_cast<long double>(s.u);
      break;
    case Kind::Real:
      if (!std::isfinite(s.d)) return DISP_E_OVERFLOW;
      value = std::nearbyint(static_cast<long double>(s.d));
      break;
    case Kind::Text: {
      std::string t = text::WideToUtf8(UntilZero(s.text));
      auto first = t.find_first_not_of(" \t");
      auto last = t.find_last_not_of(" \t");
      if (first == std::string::npos) return DISP_E_TYPEMISMATCH;
      t = t.substr(first, last - first + 1);
      std::int64_t parsed = 0;
      // from_chars accepts a minus sign but no plus sign, so a leading plus is skipped: " +42 " is
      // trimmed to "+42" and gives 42.
      const char* b = t.data() + (t[0] == '+' ? 1 : 0);
      auto [p, ec] = std::from_chars(b, t.data() + t.size(), parsed);
      if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
      // Parsing must reach the end of the text, so "12.5" and "12abc" are mismatches.
      if (ec != std::errc() || p != t.data() + t.size()) return DISP_E_TYPEMISMATCH;
      value = static_cast<long double>(parsed);
      break;
    }
    case Kind::Nested:
      return E_INVALIDARG;
    case Kind::Other:
      return DISP_E_TYPEMISMATCH;
  }
  // The range is tested before the cast, so -1 asked for as ULONG overflows and does not wrap.
  // Reals are already rounded here: 32767.4 fits a SHORT, while 32767.5 becomes 32768 and does
  // not.
  if (value < lo || value > hi) return DISP_E_OVERFLOW;
  *out = static_cast<T>(value);
  return S_OK;
}

}  // namespace

// Overwrites without freeing, so a variant that owns a string goes through VariantClear instead.
void VariantInit(VARIANT* v) {
  if (v == nullptr) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

void VariantClear(VARIANT* v) {
  if (v == nullptr) return;
  // The whole vt is compared, so VT_BSTR|VT_BYREF does not match and the string it refers to is
  // left alone.
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  VariantInit(v);
}

HRESULT CoerceToI2(const VARIANT& v, SHORT* out) {
  return ToInteger(v, out);
}
HRESULT CoerceToI4(const VARIANT& v, LONG* out) {
  return ToInteger(v, out);
}
HRESULT CoerceToUI4(const VARIANT& v, ULONG* out) {
  return ToInteger(v, out);
}

HRESULT CoerceToBstr(const VARIANT& v, BSTR* out) {
  Scalar s = Read(v);
  std::string text;
  switch (s.kind) {
    // Copied by its stored length, so zeros inside the string survive. A null string is a valid
    // result, hence the test below that tells it from a failed allocation.
    case Kind::Text:
      *out = s.text == nullptr ? nullptr : SysAllocStringLen(s.text, SysStringLen(s.text));
      return (s.text != nullptr && *out == nullptr) ? E_OUTOFMEMORY : S_OK;
    case Kind::Empty:
      *out = nullptr;
      return S_OK;
    case Kind::Integer:
      text = std::to_string(s.i);
      break;
    case Kind::Unsigned:
      text = std::to_string(s.u);
      break;
    case Kind::Real: {
      char buf[64];
      // Gives the shortest text that reads back as the same double, with a point whatever the
      // locale: 0.5 gives "0.5".
      auto [p, ec] = std::to_chars(buf, buf + sizeof buf, s.d);
      if (ec != std::errc()) return DISP_E_TYPEMISMATCH;
      text.assign(buf, p);
      break;
    }
    case Kind::Nested:
      return E_INVALIDARG;
    case Kind::Other:
      return DISP_E_TYPEMISMATCH;
  }
  // Numbers are written in ASCII only, so widening each char gives correct UTF-16.
  std::u16string wide(text.begin(), text.end());
  *out = SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace vq::automation
