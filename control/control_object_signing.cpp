// The six signing members: argument tests in parameter order, conversions, the signing path,
// and the output form of each.
#include <memory>
#include <optional>

#include "codec/base64.h"
#include "control/control_object.h"
#include "control/process_names.h"
#include "control/text_conversion.h"
#include "result_codes/result_codes.h"
#include "signing/output_forms.h"
#include "signing/pfx_signing.h"
#include "signing/store_cert_signing.h"
#include "signing/stored_pfx_signing.h"
#include "signing/token_signing.h"
#include "token/present_token_pin.h"

namespace vq::control {
namespace {

using signing::SignatureArea;

// The members cast an accepted number straight to signing::EnvelopeVariant, so this test has to
// come before the cast; 0 or 3 is refused.
bool ValidType(INT type) {
  return type == 1 || type == 2;
}

// signer name + "&" + Base64(message), or nothing when the area has no separator.
std::optional<std::string> NamedOutput(const SignatureArea& area) {
  auto parts = signing::SplitNamedArea(area);
  if (!parts) return std::nullopt;
  // Base64 has no ampersand in its alphabet, so the last one in the output is the separator even
  // if the signer name holds others.
  return std::string(parts->signerName) + "&" + codec::Base64Encode(parts->message);
}

}  // namespace

// Signs a challenge with the token and returns the signer name and the Base64 envelope. Bad
// arguments give S_FALSE, while a failure in signing or splitting gives S_OK, so a client has to
// read LastResultCode to tell that from success. OutputData is not written on these failures.
HRESULT ControlObject::VQCSPInternalSignData(INT Type, BSTR RandomData, BSTR UserName,
                                             BSTR* OutputData) {
  return Firewall([&]() -> HRESULT {
    // Set first so that a code from an earlier call cannot outlive a success. An exception further
    // down also leaves Ok here, and then only the HRESULT shows the failure.
    resultCode_ = Number(ResultCode::Ok);
    // The user name counts only for type 1: type 2 with an empty name passes.
    if (!ValidType(Type) || EmptyByChars(RandomData) || (Type == 1 && EmptyByChars(UserName))) {
      resultCode_ = Number(ResultCode::ArgumentInvalid);
      return S_FALSE;
    }
    const std::string random = ToLocalText(RandomData);
    const std::string user = Type == 1 ? ToLocalText(UserName) : std::string();
    const auto variant = static_cast<signing::EnvelopeVariant>(Type);
    // When memory runs out this throws, and Firewall answers E_OUTOFMEMORY.
    auto area = std::make_unique<SignatureArea>();
    if (!signing::SignWithToken(signing::ChallengeText(variant, random, user),
                                ProcessContainerName(), ProcessProviderName(), *area)) {
      resultCode_ = Number(ResultCode::SigningFailed);
      return S_OK;
    }
    auto parts = signing::SplitNamedArea(*area);
    if (!parts) {
      resultCode_ = Number(ResultCode::SeparatorMissing);
      return S_OK;
    }
    // Takes the same variant, random text and user name as the challenge above; keep the two calls
    // in step, or the envelope would no longer match what was signed.
    const Bytes envelope = signing::BuildEnvelope(variant, random, parts->message, user);
    if (OutputData != nullptr)
      *OutputData =
          ToAutomationString(std::string(parts->signerName) + "&" + codec::Base64Encode(envelope));
    return S_OK;
  });
}

// Signs the input text itself, with no challenge or envelope, and returns the message alone: the
// signer name is split off and dropped. Unlike VQCSPInternalSignData it answers S_OK even for bad
// arguments.
HRESULT ControlObject::VQPFXSignData(BSTR InputData, BSTR PFXpath, BSTR pass, BSTR* OutputData) {
  return Firewall([&]() -> HRESULT {
    resultCode_ = Number(ResultCode::Ok);
    if (EmptyByChars(InputData) || EmptyByChars(PFXpath) || EmptyByChars(pass)) {
      resultCode_ = Number(ResultCode::ArgumentInvalid);
      return S_OK;
    }
    const std::string input = ToLocalText(InputData);
    const std::string path = ToLocalText(PFXpath);
    const SecretString password = ToLocalSecret(pass);
    auto area = std::make_unique<SignatureArea>();
    if (!signing::SignWithPFXFile(input, path, password, *area)) {
      resultCode_ = Number(ResultCode::SigningFailed);
      return S_OK;
    }
    auto parts = signing::SplitNamedArea(*area);
    if (!parts) {
      resultCode_ = Number(ResultCode::SeparatorMissing);
      return S_OK;
    }
    if (OutputData != nullptr)
      *OutputData = ToAutomationString(codec::Base64Encode(parts->message));
    return S_OK;
  });
}

// Signs the same kind of challenge as VQCSPInternalSignData, but with a PFX file. The output is
// the Base64 envelope with no signer name in front, and bad arguments give S_OK.
HRESULT ControlObject::VQPFXSignData_Ex(INT Type, BSTR RandomData, BSTR UserName, BSTR PFXpath,
                                        BSTR pass, BSTR* OutputData) {
  return Firewall([&]() -> HRESULT {
    resultCode_ = Number(ResultCode::Ok);
    if (!ValidType(Type) || EmptyByChars(RandomData) || (Type == 1 && EmptyByChars(UserName)) ||
        EmptyByChars(PFXpath) || EmptyByChars(pass)) {
      resultCode_ = Number(ResultCode::ArgumentInvalid);
      return S_OK;
    }
    const std::string random = ToLocalText(RandomData);
    // With variant 2 the user name is converted when present and then not used.
    const std::string user = ToLocalText(UserName);
    const std::string path = ToLocalText(PFXpath);
    const SecretString password = ToLocalSecret(pass);
    const auto variant = static_cast<signing::EnvelopeVariant>(Type);
    auto area = std::make_unique<SignatureArea>();
    if (!signing::SignWithPFXFile(signing::ChallengeText(variant, random, user), path, password,
                                  *area)) {
      resultCode_ = Number(ResultCode::SigningFailed);
      return S_OK;
    }
    // The used area goes in whole, without a split, so this member has no SeparatorMissing
    // outcome.
    const Bytes envelope = signing::BuildEnvelope(variant, random, area->used(), user);
    if (OutputData != nullptr) *OutputData = ToAutomationString(codec::Base64Encode(envelope));
    return S_OK;
  });
}

// Signs with a store certificate and always uses the variant without a user name, hence the empty
// string in both calls. As nothing resets the code, LastResultCode can still show an older failure
// after a success.
HRESULT ControlObject::VQ_PfxOfIESignData(BSTR RandomData, BSTR* OutputData) {
  return Firewall([&]() -> HRESULT {
    // This member leaves the result code as it was on success.
    if (EmptyByChars(RandomData)) {
      resultCode_ = Number(ResultCode::ArgumentInvalid);
      return S_OK;
    }
    const std::string random = ToLocalText(RandomData);
    auto area = std::make_unique<SignatureArea>();
    if (!signing::SignWithStoreCert(
            signing::ChallengeText(signing::EnvelopeVariant::WithoutUserName, random, ""), *area)) {
      resultCode_ = Number(ResultCode::SigningFailed);
      return S_OK;
    }
    const Bytes envelope =
        signing::BuildEnvelope(signing::EnvelopeVariant::WithoutUserName, random, area->used(), "");
    if (OutputData != nullptr) *OutputData = ToAutomationString(codec::Base64Encode(envelope));
    return S_OK;
  });
}

HRESULT ControlObject::VQCIDSignData(BSTR InputData, BSTR strCID, BSTR pass, BSTR* OutputData) {
  return Firewall([&]() -> HRESULT {
    resultCode_ = Number(ResultCode::Ok);
    // Cleared before the tests, so a failure leaves null. The old value is overwritten and not
    // freed; a string the caller still holds there has to be released beforehand.
    if (OutputData != nullptr) *OutputData = nullptr;
    if (EmptyByChars(InputData) || EmptyByChars(strCID) || EmptyByChars(pass)) {
      // This member and VQKEYSignData report empty input as ArgumentEmpty and use ArgumentInvalid
      // for a missing separator, so the same number means different things across the signing
      // members.
      resultCode_ = Number(ResultCode::ArgumentEmpty);
      return S_OK;
    }
    const std::string input = ToLocalText(InputData);
    const std::string cid = ToLocalText(strCID);
    const SecretString password = ToLocalSecret(pass);
    auto area = std::make_unique<SignatureArea>();
    if (!signing::SignWithStoredPFX(input, cid, password, *area)) {
      resultCode_ = Number(ResultCode::KeySigningFailed);
      return S_OK;
    }
    auto output = NamedOutput(*area);
    if (!output) {
      resultCode_ =
          Number(ResultCode::ArgumentInvalid);  // the separator-missing code of this member
      return S_OK;
    }
    if (OutputData != nullptr) *OutputData = ToAutomationString(*output);
    return S_OK;
  });
}

HRESULT ControlObject::VQKEYSignData(BSTR InputData, BSTR strKeyPass, BSTR* OutputData) {
  return Firewall([&]() -> HRESULT {
    resultCode_ = Number(ResultCode::Ok);
    if (OutputData != nullptr) *OutputData = nullptr;
    // Tests by bytes, where the other signing members test by characters.
    if (EmptyByBytes(InputData) || EmptyByBytes(strKeyPass)) {
      resultCode_ = Number(ResultCode::ArgumentEmpty);
      return S_OK;
    }
    const std::string input = ToLocalText(InputData);
    const SecretString pin = ToLocalSecret(strKeyPass);
    // The PIN has to be accepted before the signing call; each other step outcome is folded into
    // PinRejected.
    if (token::PresentTokenPin(pin) != token::TokenStep::Ok) {
      resultCode_ = Number(ResultCode::PinRejected);
      return S_OK;
    }
    auto area = std::make_unique<SignatureArea>();
    // Container and provider names are process-wide, so a name set through one control object also
    // applies to signing through another.
    if (!signing::SignWithToken(input, ProcessContainerName(), ProcessProviderName(), *area)) {
      resultCode_ = Number(ResultCode::KeySigningFailed);
      return S_OK;
    }
    auto output = NamedOutput(*area);
    if (!output) {
      resultCode_ = Number(ResultCode::ArgumentInvalid);
      return S_OK;
    }
    if (OutputData != nullptr) *OutputData = ToAutomationString(*output);
    return S_OK;
  });
}

}  // namespace vq::control
