// MemberSession: one control object called by member name (through SessionEngine, as every
// client calls it), with each answer judged by the result-text table: did the call succeed, which
// code, what it means in words.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "apps/client/session_engine.h"
#include "control/interface/result_texts.h"
#include "platform/common/secret.h"

namespace vq::cli {

struct CallOutcome {  // NOLINT(bugprone-exception-escape): its implicit members only move and destroy nlohmann::json, noexcept there
  std::string member;
  nlohmann::json answer;    // the session's answer as it came
  bool ok = false;          // the member did what was asked
  bool declined = false;    // the user answered No to an overwrite question (code 1)
  std::optional<int> code;  // the member's code; none for a null output without a code
  std::string en;           // the outcome in words
  std::string zh;
  std::optional<std::string> output;  // a string output (null: none)
  std::optional<long long> integer;   // an integer output
};

// Judges one answer of `member` (a name of the member table) the way the member reports it.
CallOutcome JudgeAnswer(std::string_view member, const nlohmann::json& answer);

class MemberSession {
 public:
  // Nothing, with *error set, when the module cannot be loaded or gives no control.
  static std::unique_ptr<MemberSession> Open(std::string* error);

  // Calls `member` with `args` (texts as JSON strings, integers as numbers). A request the
  // session refuses (it is never called) comes back with ok false and the refusal in `en`.
  CallOutcome Call(std::string_view member, nlohmann::json args);

 private:
  explicit MemberSession(std::unique_ptr<client::SessionEngine> engine)
      : engine_(std::move(engine)) {}
  std::unique_ptr<client::SessionEngine> engine_;
};

// The arguments of a call as a JSON array (a braced list of two texts would make an object).
template <typename... T>
nlohmann::json Args(T&&... values) {
  return nlohmann::json::array({nlohmann::json(std::forward<T>(values))...});
}

// A secret as a call argument; the request that carries it is wiped after the call.
inline std::string SecretArg(const std::optional<SecretString>& secret) {
  return secret ? std::string(secret->view()) : std::string();
}

// Wipes the strings of a JSON value in place (requests that carried a password or PIN).
void WipeStrings(nlohmann::json& value);

}  // namespace vq::cli
