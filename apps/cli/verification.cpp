#include "apps/cli/verification.h"

namespace vq::cli {
namespace {

std::string Quoted(const std::string& s) {
  nlohmann::json j = s;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string FormDescription(const SignedOutput& o) {
  std::string text = std::string(FormMembers(o)) + " output: ";
  switch (o.form) {
    case SignedForm::NamedMessage:
      return text + "signer name, \"&\", Base64 signed message";
    case SignedForm::BareMessage:
      return text + "Base64 signed message";
    case SignedForm::Envelope:
      return text + "Base64 signature envelope, variant " + std::to_string(o.envelope->variant);
    case SignedForm::NamedEnvelope:
      return text + "signer name, \"&\", Base64 signature envelope, variant " +
             std::to_string(o.envelope->variant);
  }
  return text;
}

}  // namespace

Verification VerifySignedOutput(std::string_view text, const std::string& trustedPem,
                                const std::optional<std::string>& expected) {
  Verification v;
  std::string error;
  std::vector<SignedOutput> readings = ParseSignedOutputs(text, &error);
  if (readings.empty()) {
    v.problems.push_back(error);
    return v;
  }
  // The reading whose envelope says what the message signed; else the first one.
  for (SignedOutput& reading : readings) {
    auto check = clientcrypto::CheckSignedMessage(reading.message, trustedPem);
    const bool agrees =
        check.signatureValid &&
        (!reading.envelope ||
         reading.envelope->SignedText() == std::string(check.content.begin(), check.content.end()));
    if (agrees || !v.parsed) {
      v.parsed = std::move(reading);
      v.check = std::move(check);
    }
    if (agrees) break;
  }
  if (!v.check.parsed || !v.check.signatureValid) {
    v.problems.push_back(v.check.error);
    return v;
  }
  if (const auto& t = v.check.timestamp; t && (!t->signatureValid || !t->imprintValid))
    v.problems.push_back(t->error);
  if (v.check.chainChecked && !v.check.chainValid)
    v.problems.push_back("the signer's certificate is not trusted: " + v.check.error);

  const std::string signedText = v.SignedText();
  const std::string certName = SignerNameFromDisplayName(v.check.signer->displayName);
  std::optional<std::string> shownName = v.parsed->signerName;
  if (v.parsed->envelope && v.parsed->envelope->signerName)
    shownName = v.parsed->envelope->signerName;
  if (shownName && *shownName != certName)
    v.problems.push_back("the signer name " + Quoted(*shownName) +
                         " is not the certificate's name " + Quoted(certName));
  if (v.parsed->envelope && v.parsed->envelope->SignedText() != signedText)
    v.problems.push_back("the envelope's random text and user name are not what was signed");
  if (expected && *expected != signedText)
    v.problems.push_back("the signed text is not the expected text");
  return v;
}

std::vector<std::string> Verification::Describe() const {
  std::vector<std::string> lines;
  if (!parsed) return lines;
  lines.push_back("form:        " + FormDescription(*parsed));
  if (!check.parsed) return lines;
  lines.push_back(std::string("signature:   ") + (check.signatureValid ? "valid" : "INVALID") +
                  " (PKCS#7 signed data, digest " + check.digest + ", " +
                  (check.signedAttributes ? "with" : "no") + " signed attributes, " +
                  std::to_string(check.certificateCount) + " certificate" +
                  (check.certificateCount == 1 ? "" : "s") + ")");
  if (!check.signingTime.empty()) lines.push_back("signed at:   " + check.signingTime);
  if (const auto& t = check.timestamp) {
    lines.push_back("timestamp:   " + t->time + " by " + t->authority + " (its signature " +
                    (t->signatureValid ? "valid" : "INVALID") + ", " +
                    (t->imprintValid ? "stamps this signature" : "stamps ANOTHER signature") +
                    ")");
  }
  if (check.signer) {
    const auto& s = *check.signer;
    lines.push_back("signed by:   " + s.displayName + " (" + s.subject + ")");
    lines.push_back("issued by:   " + s.issuer);
    lines.push_back("valid:       " + s.notBefore + " to " + s.notAfter);
    lines.push_back("serial:      " + s.serialHex);
    lines.push_back("sha256:      " + s.sha256);
  }
  if (check.chainChecked) {
    lines.push_back(std::string("chain:       ") +
                    (check.chainValid ? "trusted (issued by a given CA)" : "NOT trusted"));
  } else {
    lines.push_back("chain:       not checked (give --ca FILE to check it)");
  }
  if (check.signatureValid) lines.push_back("signed text: " + Quoted(SignedText()));
  if (parsed->signerName) lines.push_back("name shown:  " + Quoted(*parsed->signerName));
  if (const auto& e = parsed->envelope) {
    lines.push_back("random text: " + Quoted(e->random));
    if (e->user) lines.push_back("user name:   " + Quoted(*e->user));
    if (e->signerName) lines.push_back("name shown:  " + Quoted(*e->signerName));
  }
  return lines;
}

nlohmann::json Verification::ToJson() const {
  nlohmann::json j{{"ok", ok()}, {"problems", problems}};
  if (parsed) {
    j["form"] = FormMembers(*parsed);
    if (parsed->signerName) j["signerName"] = *parsed->signerName;
    if (const auto& e = parsed->envelope) {
      j["envelope"] = {{"variant", e->variant}, {"random", e->random}};
      if (e->user) j["envelope"]["user"] = *e->user;
      if (e->signerName) j["envelope"]["signerName"] = *e->signerName;
    }
  }
  if (check.parsed) {
    j["signatureValid"] = check.signatureValid;
    j["digest"] = check.digest;
    j["signedAttributes"] = check.signedAttributes;
    j["certificateCount"] = check.certificateCount;
    if (!check.signingTime.empty()) j["signingTime"] = check.signingTime;
    if (const auto& t = check.timestamp) {
      j["timestamp"] = {{"time", t->time},
                        {"authority", t->authority},
                        {"signatureValid", t->signatureValid},
                        {"imprintValid", t->imprintValid}};
    }
    if (check.signatureValid) j["signedText"] = SignedText();
    if (check.chainChecked) j["chainTrusted"] = check.chainValid;
    if (check.signer) {
      const auto& s = *check.signer;
      j["signer"] = {{"name", s.displayName},    {"subject", s.subject},   {"issuer", s.issuer},
                     {"notBefore", s.notBefore}, {"notAfter", s.notAfter}, {"serial", s.serialHex},
                     {"sha256", s.sha256}};
    }
  }
  return j;
}

}  // namespace vq::cli
