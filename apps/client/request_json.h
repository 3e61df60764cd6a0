// ReadRequestJson: one JSON text of a caller (a `vq session` line, a bridge body) parsed with a
// nesting limit, for requests that may carry passwords and PINs.
//
// nlohmann's DOM is built and copied recursively, so a text nested deep enough overflows the
// stack; a request is flat ({"member": NAME, "args": [strings, null, integers]}), so the parse
// stops at kMaxRequestDepth while reading, before anything deep exists. The parser's own token
// buffer wipes itself, every string of the answer is allocated at its exact size, and WipeJson
// clears them in place, so after WipeJson no copy of an argument is left by the parse.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/common/result.h"
#include "platform/common/secret.h"

namespace vq::client {

// Object and array levels a request may have (the call object and its argument array need 2).
inline constexpr int kMaxRequestDepth = 16;

enum class JsonReadStatus { Ok, Malformed, TooDeep };

struct JsonReadFailure {
  JsonReadStatus status = JsonReadStatus::Malformed;
  std::size_t byte = 0;  // where the parser stopped (1-based), for "line L, column C"
};

// The parsed value, or why there is none. Never throws.
struct JsonRead {  // NOLINT(bugprone-exception-escape): its implicit members only move and destroy nlohmann::json, noexcept there
  nlohmann::json value;
  JsonReadFailure failure{JsonReadStatus::Ok, 0};
  bool ok() const { return failure.status == JsonReadStatus::Ok; }
};
JsonRead ReadRequestJson(std::string_view text);

// "syntax error at line L, column C" or "nested deeper than N levels": never the text itself,
// which may hold a password.
std::string DescribeJsonFailure(std::string_view text, const JsonReadFailure& failure);

// Text that wipes every buffer it held, also the ones it outgrew.
using WipingText = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// `value` as compact JSON (invalid UTF-8 replaced), for sending on a request that may carry
// passwords: no buffer of the text is left behind.
WipingText DumpWiping(const nlohmann::json& value);

// Overwrites every string value of `value` in place and leaves it null.
void WipeJson(nlohmann::json& value);

}  // namespace vq::client
