// VARIANT handling: initialisation, release, and coercion to the parameter types of this
// interface, with the answers of the platform's VariantChangeType.
#pragma once

#include <optional>

#include "platform/automation/com_types.h"

namespace vq::automation {

void VariantInit(VARIANT* v);
// Frees what the variant owns (a BSTR) and leaves it VT_EMPTY. By-reference variants own nothing.
void VariantClear(VARIANT* v);

// Coercions of an argument variant (by-reference forms are followed, one level). Each answers
// S_OK with the value, DISP_E_TYPEMISMATCH when the type cannot be coerced, DISP_E_OVERFLOW when
// the value does not fit, or E_INVALIDARG for a VT_BYREF|VT_VARIANT whose target is by-reference
// itself.
HRESULT CoerceToI2(const VARIANT& v, SHORT* out);
HRESULT CoerceToI4(const VARIANT& v, LONG* out);
HRESULT CoerceToUI4(const VARIANT& v, ULONG* out);
// The result is a new BSTR the caller owns (null stays null for VT_BSTR; VT_EMPTY gives null).
HRESULT CoerceToBstr(const VARIANT& v, BSTR* out);

}  // namespace vq::automation
