/*
 * Takes the text of a signing member apart: an optional signer name before "&", then Base64 that
 * holds either a signature envelope or a bare DER message. For an envelope, ParseEnvelope tries
 * each "Sign:" as the end of the random text, and SplitSignaturePart keeps the splits whose DER
 * length fits. ParseSignedOutputs returns the surviving readings in order; choosing between them
 * needs the signed content and is left to the caller.
 */
#include "apps/cli/signed_output.h"

#include <vector>

#include "codec/base64.h"
#include "platform/common/byte_cursor.h"
#include "platform/text/translation.h"

namespace vq::cli {

using text::Tr;
namespace {

constexpr std::string_view kRand = "Rand:";
constexpr std::string_view kSign = "Sign:";
constexpr std::string_view kUser = "User:";
constexpr std::size_t kSignerNameMaxBytes = 127;

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // Once a first non-blank exists a last one does too, so the length cannot wrap.
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The codec's decoder skips what is not Base64; here anything else means "not this form".
bool IsBase64Text(std::string_view s) {
  // Refusing empty text is what makes "name&" fail.
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/' || c == '=' || c == '\r' || c == '\n';
    if (!ok) return false;
  }
  return true;
}

// The view shares the bytes of `b` and must not outlive them.
std::string_view AsText(ByteSpan b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

bool LooksLikeEnvelope(const Bytes& b) {
  // Byte 0 is the variant, bytes 1 to 5 are "Rand:", and at least one byte must follow. A bare DER
  // message starts with 0x30, so it cannot be taken for an envelope.
  return b.size() > 1 + kRand.size() && (b[0] == 1 || b[0] == 2) &&
         AsText(ByteSpan(b).subspan(1, kRand.size())) == kRand;
}

struct EnvelopeCandidate {
  SignatureEnvelope envelope;
  Bytes message;
};

// Every way the signature part `sig` (what follows "Sign:") holds a signed message: at its start,
// or right after a signer name and "&".
void SplitSignaturePart(int variant, const std::string& random, ByteSpan sig,
                        std::vector<EnvelopeCandidate>& out) {
  // Both starts are tried because the DER bytes of an unnamed message may contain 0x26, which is
  // "&". A start that does not lead to a fitting SEQUENCE is dropped below.
  std::vector<std::size_t> starts{0};
  const std::string_view sigText = AsText(sig);
  if (auto amp = sigText.find('&'); amp != std::string_view::npos) starts.push_back(amp + 1);
  for (std::size_t start : starts) {
    auto length = DerSequenceLength(sig.subspan(start));
    if (!length) continue;
    ByteSpan after = sig.subspan(start + *length);
    EnvelopeCandidate c;
    c.envelope.variant = variant;
    c.envelope.random = random;
    if (variant == 2 && !after.empty()) continue;
    if (variant == 1) {
      // "User:" must follow the message directly; everything after it is the user name, which may
      // be empty.
      if (AsText(after).substr(0, kUser.size()) != kUser) continue;
      c.envelope.user = std::string(AsText(after.subspan(kUser.size())));
    }
    // start - 1 leaves out the "&". With start at 1 the name is present but empty.
    if (start > 0) c.envelope.signerName = std::string(sigText.substr(0, start - 1));
    c.message.assign(sig.begin() + static_cast<std::ptrdiff_t>(start),
                     sig.begin() + static_cast<std::ptrdiff_t>(start + *length));
    out.push_back(std::move(c));
  }
}

// The random text may itself hold "Sign:": every occurrence is a candidate end, first one first.
std::vector<EnvelopeCandidate> ParseEnvelope(const Bytes& b) {
  std::vector<EnvelopeCandidate> out;
  const int variant = b[0];
  const std::string_view text = AsText(b);
  const std::size_t randomStart = 1 + kRand.size();
  // With random text "12Sign:3", the first hit gives random "12" and a part that starts with
  // "3Sign:"; the second gives the whole random text. If the part holds a signer name, the first
  // hit can survive too, with the name "3Sign:Signer ".
  for (std::size_t at = text.find(kSign, randomStart); at != std::string_view::npos;
       at = text.find(kSign, at + 1)) {
    SplitSignaturePart(variant, std::string(text.substr(randomStart, at - randomStart)),
                       ByteSpan(b).subspan(at + kSign.size()), out);
  }
  return out;
}

}  // namespace

std::string SignatureEnvelope::SignedText() const {
  std::string text = std::string(kRand) + random;
  if (variant == 1) text += std::string(kUser) + user.value_or("");
  return text;
}

std::optional<std::size_t> DerSequenceLength(ByteSpan data) {
  ByteReader r(data);
  auto tag = r.U8();
  auto first = r.U8();
  if (!tag || *tag != 0x30 || !first) return std::nullopt;
  std::size_t length = *first;
  // A clear high bit means the byte is the length itself; otherwise its low seven bits count the
  // length bytes that follow. For example, 30 82 01 00 has two of them and a length of 256, so the
  // result is 260 if 256 bytes follow.
  if (*first & 0x80) {
    const std::size_t count = *first & 0x7F;
    if (count == 0 || count > 4) return std::nullopt;  // indefinite, or larger than any message
    length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      auto b = r.U8();
      if (!b) return std::nullopt;
      length = (length << 8) | *b;
    }
  }
  // Compared with what is left before the header is added, so a huge length cannot overflow the
  // sum.
  if (length > r.remaining()) return std::nullopt;
  return r.position() + length;
}

std::vector<SignedOutput> ParseSignedOutputs(std::string_view text, std::string* error) {
  auto fail = [&](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return std::vector<SignedOutput>();
  };
  text = Trim(text);
  SignedOutput out;
  std::string_view encoded = text;
  // "&" is not a Base64 character, so the first one can only end a signer name.
  if (auto amp = text.find('&'); amp != std::string_view::npos) {
    // A blank before the "&" is kept, because the name is later compared exactly with the one cut
    // from the certificate.
    out.signerName = std::string(text.substr(0, amp));
    encoded = Trim(text.substr(amp + 1));
  }
  if (!IsBase64Text(encoded))
    return fail(
        Tr("not the output of a signing member: expected Base64 text, optionally after a "
           "signer name and \"&\""));
  const Bytes bytes = codec::Base64Decode(encoded);
  if (LooksLikeEnvelope(bytes)) {
    out.form = out.signerName ? SignedForm::NamedEnvelope : SignedForm::Envelope;
    std::vector<SignedOutput> all;
    for (EnvelopeCandidate& c : ParseEnvelope(bytes)) {
      // The challenge made with the token names its signer in front only.
      if (out.form == SignedForm::NamedEnvelope && c.envelope.signerName) continue;
      SignedOutput o = out;
      o.message = std::move(c.message);
      o.envelope = std::move(c.envelope);
      all.push_back(std::move(o));
    }
    if (all.empty())
      return fail(Tr("a signature envelope, but no signed message fits in it (\"Sign:\" part)"));
    return all;
  }
  auto length = DerSequenceLength(bytes);
  // The message must fill the decoded bytes exactly; trailing bytes are refused as well as missing
  // ones.
  if (!length || *length != bytes.size())
    return fail(Tr("the Base64 text is neither a signed message nor a signature envelope"));
  out.form = out.signerName ? SignedForm::NamedMessage : SignedForm::BareMessage;
  out.message = bytes;
  return {out};
}

std::optional<SignedOutput> ParseSignedOutput(std::string_view text, std::string* error) {
  auto all = ParseSignedOutputs(text, error);
  if (all.empty()) return std::nullopt;
  // The front reading is the one with the shortest random text, not necessarily the one that was
  // signed.
  return std::move(all.front());
}

std::string_view FormMembers(const SignedOutput& output) {
  switch (output.form) {
    case SignedForm::NamedMessage:
      return "VQCIDSignData or VQKEYSignData";
    case SignedForm::BareMessage:
      return "VQPFXSignData";
    case SignedForm::Envelope:
      return output.envelope && output.envelope->signerName ? "VQPFXSignData_Ex"
                                                            : "VQ_PfxOfIESignData";
    case SignedForm::NamedEnvelope:
      return "VQCSPInternalSignData";
  }
  return "";
}

std::string SignerNameFromDisplayName(std::string_view displayName) {
  // The cut to 127 comes first, so an "&" beyond it has no effect. It counts bytes and may split a
  // multi-byte character.
  std::string_view name = displayName.substr(0, kSignerNameMaxBytes);
  return std::string(name.substr(0, name.find('&')));
}

}  // namespace vq::cli
