// VerifySignedOutput: the whole check of a signing member's output as its receiver makes it —
// take the text apart, verify the signed message with OpenSSL, and compare what the parts say
// (the signer name against the certificate, the envelope's random text and user name against
// the signed content, an expected text against it).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "apps/cli/signed_output.h"
#include "platform/clientcrypto/signed_message_check.h"

namespace vq::cli {

struct Verification {
  std::optional<SignedOutput> parsed;
  clientcrypto::SignedMessageCheck check;
  std::vector<std::string> problems;  // empty when everything agrees
  bool ok() const { return problems.empty(); }

  std::string SignedText() const { return {check.content.begin(), check.content.end()}; }
  // "signature: valid ...", "signed by: ...", one fact a line, for people.
  std::vector<std::string> Describe() const;
  nlohmann::json ToJson() const;
};

// `trustedPem`: CA certificates to check the signer's chain against (empty: not checked).
// `expected`: the text that must have been signed, when the caller knows it.
Verification VerifySignedOutput(std::string_view text, const std::string& trustedPem = "",
                                const std::optional<std::string>& expected = std::nullopt);

}  // namespace vq::cli
