/*
 * Verifies the text of a signing member and describes the result for people or as JSON.
 * VerifySignedOutput checks the message of each possible reading until one agrees with its
 * envelope, then compares names, texts and chain and gathers what disagrees in `problems`. A text
 * that cannot be read or a signature that fails ends it early with one problem, while the later
 * comparisons all run and can add several. Describe and ToJson work from the stored result and
 * leave out what was not established, so they also serve a verification that ended early.
 */
#include "apps/cli/verification.h"

#include "apps/cli/cert_report.h"
#include "platform/text/translation.h"

namespace vq::cli {
namespace {

using text::Tr;

// JSON quoting escapes quotes, backslashes and control characters, so a signed text with line ends
// stays on one output line. Other characters stay readable, and bytes that are not UTF-8 are
// replaced instead of throwing.
std::string Quoted(const std::string& s) {
  nlohmann::json j = s;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string FormDescription(const SignedOutput& o) {
  std::string members(FormMembers(o));
  switch (o.form) {
    case SignedForm::NamedMessage:
      return Tr("{0} output: signer name, \"&\", Base64 signed message", {members});
    case SignedForm::BareMessage:
      return Tr("{0} output: Base64 signed message", {members});
    // This case and the next read o.envelope without a test: the parser sets it whenever it gives
    // an envelope form.
    case SignedForm::Envelope:
      return Tr("{0} output: Base64 signature envelope, variant {1}",
                {members, std::to_string(o.envelope->variant)});
    case SignedForm::NamedEnvelope:
      return Tr("{0} output: signer name, \"&\", Base64 signature envelope, variant {1}",
                {members, std::to_string(o.envelope->variant)});
  }
  return members;
}

// "label:" and the value in a column for English; Chinese labels take their own width.
std::string Field(std::string label, const std::string& value) {
  if (text::ChineseTexts()) return label + "：" + value;
  label += ":";
  // "form:" is padded from 5 to 12 characters and one blank follows, so values start after 13. A
  // longer label is not cut and pushes its value to the right.
  if (label.size() < 12) label.resize(12, ' ');
  return label + " " + value;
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
    // A reading without an envelope agrees as soon as its signature is valid. With one, the text
    // rebuilt from random text and user must equal the signed content byte for byte.
    const bool agrees =
        check.signatureValid &&
        (!reading.envelope ||
         reading.envelope->SignedText() == std::string(check.content.begin(), check.content.end()));
    // The first reading is kept even when it does not agree, so v.parsed is set after the loop and
    // a failure can still be described. A later reading replaces it only when it agrees.
    if (agrees || !v.parsed) {
      // `agrees` is worked out before this move, which empties the reading.
      v.parsed = std::move(reading);
      v.check = std::move(check);
    }
    if (agrees) break;
  }
  // The comparisons below need the signed content and the signer, which is read without a test, so
  // a message that did not verify stops here.
  if (!v.check.parsed || !v.check.signatureValid) {
    v.problems.push_back(v.check.error);
    return v;
  }
  // A message without a timestamp is no problem; one that fails either test adds a single problem
  // with its own error.
  if (const auto& t = v.check.timestamp; t && (!t->signatureValid || !t->imprintValid))
    v.problems.push_back(t->error);
  // A chain that was not checked adds no problem; Describe tells that case apart.
  if (v.check.chainChecked && !v.check.chainValid)
    v.problems.emplace_back(Tr("the signer's certificate is not trusted: {0}", {v.check.error}));

  const std::string signedText = v.SignedText();
  // Cut the way the signing members cut it, so a certificate for "Signer & Co" is compared as
  // "Signer ".
  const std::string certName = SignerNameFromDisplayName(v.check.signer->displayName);
  // The parser never gives a name both in front and inside the envelope, so the choice below does
  // not hide one.
  std::optional<std::string> shownName = v.parsed->signerName;
  if (v.parsed->envelope && v.parsed->envelope->signerName)
    shownName = v.parsed->envelope->signerName;
  if (shownName && *shownName != certName)
    v.problems.emplace_back(Tr("the signer name {0} is not the certificate's name {1}",
                            {Quoted(*shownName), Quoted(certName)}));
  // Applies when no reading agreed and the first was kept, for example random text "778" around a
  // message that signed "Rand:777".
  if (v.parsed->envelope && v.parsed->envelope->SignedText() != signedText)
    v.problems.emplace_back(Tr("the envelope's random text and user name are not what was signed"));
  // Compared exactly: a differing blank or line end counts as another text.
  if (expected && *expected != signedText)
    v.problems.emplace_back(Tr("the signed text is not the expected text"));
  return v;
}

// Gives no lines when the text could not be read, and only the form when the message itself could
// not be parsed.
std::vector<std::string> Verification::Describe() const {
  std::vector<std::string> lines;
  if (!parsed) return lines;
  lines.push_back(Field(Tr("form"), FormDescription(*parsed)));
  if (!check.parsed) return lines;
  const std::string digest = check.digest, count = std::to_string(check.certificateCount);
  const std::string parts =
      check.signedAttributes
          ? Tr("PKCS#7 signed data, digest {0}, with signed attributes, {1} certificate(s)",
               {digest, count})
          : Tr("PKCS#7 signed data, digest {0}, no signed attributes, {1} certificate(s)",
               {digest, count});
  lines.push_back(Field(Tr("signature"), check.signatureValid ? Tr("valid ({0})", {parts})
                                                              : Tr("INVALID ({0})", {parts})));
  if (!check.signingTime.empty())
    lines.push_back(Field(Tr("signed at"), ReportTime(check.signingTime)));
  if (const auto& t = check.timestamp) {
    const std::string state =
        t->signatureValid ? Tr("its signature valid") : Tr("its signature INVALID");
    const std::string what =
        t->imprintValid ? Tr("stamps this signature") : Tr("stamps ANOTHER signature");
    lines.push_back(Field(Tr("timestamp"), Tr("{0} by {1} ({2}, {3})",
                                              {ReportTime(t->time), t->authority, state, what})));
  }
  // Tested here, unlike in VerifySignedOutput, because a message with a failed signature is
  // described too.
  if (check.signer) {
    const auto& s = *check.signer;
    lines.push_back(Field(Tr("signed by"), s.displayName + " (" + s.subject + ")"));
    lines.push_back(Field(Tr("issued by"), s.issuer));
    lines.push_back(
        Field(Tr("valid"), Tr("{0} to {1}", {ReportTime(s.notBefore), ReportTime(s.notAfter)})));
    lines.push_back(Field(Tr("serial"), s.serialHex));
    lines.push_back(Field("sha256", s.sha256));
  }
  if (check.chainChecked) {
    lines.push_back(Field(
        Tr("chain"), check.chainValid ? Tr("trusted (issued by a given CA)") : Tr("NOT trusted")));
  } else {
    lines.push_back(Field(Tr("chain"), Tr("not checked (give --ca FILE to check it)")));
  }
  // Shown only under a valid signature, since otherwise nothing ties the text to the signer.
  if (check.signatureValid) lines.push_back(Field(Tr("signed text"), Quoted(SignedText())));
  if (parsed->signerName) lines.push_back(Field(Tr("name shown"), Quoted(*parsed->signerName)));
  if (const auto& e = parsed->envelope) {
    lines.push_back(Field(Tr("random text"), Quoted(e->random)));
    if (e->user) lines.push_back(Field(Tr("user name"), Quoted(*e->user)));
    if (e->signerName) lines.push_back(Field(Tr("name shown"), Quoted(*e->signerName)));
  }
  return lines;
}

// Keys are left out when their fact was not established, so scripts must test for presence. `form`
// holds the names of the members that give the form, not a form name.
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
    // Times are written as stored here, while Describe passes them through ReportTime.
    if (!check.signingTime.empty()) j["signingTime"] = check.signingTime;
    if (const auto& t = check.timestamp) {
      j["timestamp"] = {{"time", t->time},
                        {"authority", t->authority},
                        {"signatureValid", t->signatureValid},
                        {"imprintValid", t->imprintValid}};
    }
    if (check.signatureValid) j["signedText"] = SignedText();
    // Missing when no chain check took place, so a missing chainTrusted does not mean false.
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
