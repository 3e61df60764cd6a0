// How the store, token and device members report: an iSuccess code, or a text that is null on
// failure; the status is S_OK only on full success.
#pragma once

#include <optional>
#include <string>

#include "control/text_conversion.h"
#include "platform/automation/com_types.h"
#include "result_codes/result_codes.h"

namespace vq::control {

inline HRESULT Outcome(INT* iSuccess, ResultCode code) {
  if (iSuccess != nullptr) *iSuccess = Number(code);
  return code == ResultCode::Ok ? S_OK : S_FALSE;
}

inline HRESULT TextOutcome(BSTR* out, const std::optional<std::string>& text) {
  if (out != nullptr) *out = text ? ToAutomationString(*text) : nullptr;
  return text ? S_OK : S_FALSE;
}

}  // namespace vq::control
