// The texts the six signing members give, taken apart again: the signer name in front, the
// PKCS#7 signed message, and the signature envelope with its random text and user name.
//
// The envelope has no length fields, so the signed message inside it is found by its own DER
// length: it must end exactly where the envelope ends (variant 2) or where "User:" begins
// (variant 1).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/bytes.h"

namespace vq::cli {

enum class SignedForm {
  NamedMessage,   // N&Base64(M): VQCIDSignData, VQKEYSignData
  BareMessage,    // Base64(M): VQPFXSignData
  Envelope,       // Base64(envelope): VQPFXSignData_Ex (N&M inside), VQ_PfxOfIESignData (M inside)
  NamedEnvelope,  // N&Base64(envelope): VQCSPInternalSignData
};

struct SignatureEnvelope {
  int variant = 0;  // 1: with user name, 2: without
  std::string random;
  std::optional<std::string> user;        // variant 1
  std::optional<std::string> signerName;  // the signature part was N&M (VQPFXSignData_Ex)
  // The text the signature covers: "Rand:" + random, and for variant 1 "User:" + user.
  std::string SignedText() const;
};

struct SignedOutput {
  SignedForm form = SignedForm::BareMessage;
  std::optional<std::string> signerName;  // the name in front of "&"
  Bytes message;                          // DER PKCS#7 SignedData
  std::optional<SignatureEnvelope> envelope;
};

// Takes `text` apart (blanks and line ends around it are ignored). Nothing, with *error set,
// when it is none of the four forms.
std::optional<SignedOutput> ParseSignedOutput(std::string_view text, std::string* error);
// Every reading of `text`: an envelope whose random text holds "Sign:" can be read more than one
// way, and only the signed content tells which one is right. Empty, with *error set, when none.
std::vector<SignedOutput> ParseSignedOutputs(std::string_view text, std::string* error);

// Which members give a form ("VQCIDSignData or VQKEYSignData", ...).
std::string_view FormMembers(const SignedOutput& output);

// The byte length of the DER element at the start of `data` (header and contents), when it is
// a definite-length SEQUENCE that fits.
std::optional<std::size_t> DerSequenceLength(ByteSpan data);

// The signer name as the signing members write it: cut before the first "&" and to 127 bytes.
std::string SignerNameFromDisplayName(std::string_view displayName);

}  // namespace vq::cli
