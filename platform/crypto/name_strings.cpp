// The platform's name strings of a certificate: the simple display name and the simple-name form
// of the issuer.

#include "platform/crypto/certificate_impl.h"
#include "platform/text/code_points.h"
#include "platform/text/local_text.h"

namespace vq::crypto {
namespace {

// The value of a name attribute or an alternative name as UTF-16.
std::optional<std::u16string> StringValue(const ASN1_STRING* value) {
  if (value == nullptr) return std::nullopt;
  unsigned char* utf8 = nullptr;
  int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return std::nullopt;
  UniqueOpensslBytes owner(utf8);
  return text::Utf8ToWide(
      std::string_view(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length)));
}

X509_NAME* NameField(const X509* x509, NameOf which) {
  return which == NameOf::Issuer ? X509_get_issuer_name(x509) : X509_get_subject_name(x509);
}

std::optional<std::u16string> FirstAttribute(const X509_NAME* name, int nid) {
  int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return std::nullopt;
  return StringValue(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
}

std::optional<std::u16string> FirstRfc822AltName(const X509* x509, NameOf which) {
  const int nid = which == NameOf::Issuer ? NID_issuer_alt_name : NID_subject_alt_name;
  UniqueGeneralNames names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x509, nid, nullptr, nullptr)));
  if (!names) return std::nullopt;
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* gen = sk_GENERAL_NAME_value(names.get(), i);
    if (gen->type == GEN_EMAIL) return StringValue(gen->d.rfc822Name);
  }
  return std::nullopt;
}

std::u16string SimpleDisplayNameWide(const X509* x509, NameOf which) {
  const X509_NAME* name = NameField(x509, which);
  for (int nid :
       {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    if (auto value = FirstAttribute(name, nid)) return *value;
  }
  if (auto email = FirstRfc822AltName(x509, which)) return *email;
  if (X509_NAME_entry_count(name) > 0) {
    if (auto value = StringValue(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, 0)))) {
      return *value;
    }
  }
  return {};
}

// The local text of `wide`, of at most `maxBytes` bytes: a longer text loses whole characters
// from its end, never part of one (a cut multi-byte character would turn into garbage, or "?"
// when the text goes back to UTF-16). Stops at a zero unit, so the result holds no zero byte.
std::string LocalTextWithin(std::u16string_view wide, std::size_t maxBytes) {
  std::string whole = text::WideToLocal(wide);
  if (whole.size() <= maxBytes) return whole;
  std::string out;
  for (const text::CodePoint c : text::CodePoints(wide)) {
    if (c.value == 0) break;
    std::string piece = text::WideToLocal(wide.substr(c.offset, c.units));
    if (piece.size() > maxBytes - out.size()) break;
    out += piece;
  }
  return out;
}

// Values that hold a separator or quote, or begin or end with white space, are quoted as the
// platform's name strings quote them, with an inner quote doubled.
std::u16string QuotedIfNeeded(const std::u16string& value) {
  auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  bool quote = !value.empty() && (isSpace(value.front()) || isSpace(value.back()));
  for (char16_t c : value) {
    if (std::u16string_view(u",+=\"\n<>#;").find(c) != std::u16string_view::npos) quote = true;
  }
  if (!quote) return value;
  std::u16string out = u"\"";
  for (char16_t c : value) {
    if (c == u'"') out += u'"';
    out += c;
  }
  return out + u"\"";
}

// A value that is no string (an OCTET STRING, say) is shown as "#" and the hex of its bytes.
std::u16string EntryValueText(const X509_NAME_ENTRY* entry) {
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
  if (auto value = StringValue(data)) return QuotedIfNeeded(*value);
  std::u16string hex = u"#";
  const unsigned char* bytes = ASN1_STRING_get0_data(data);
  for (int i = 0; i < ASN1_STRING_length(data); ++i) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  return hex;
}

}  // namespace

std::string Certificate::SimpleDisplayName(NameOf which, std::size_t room) const {
  if (room == 0) return {};
  return LocalTextWithin(SimpleDisplayNameWide(impl_->x509.get(), which), room - 1);
}

std::u16string Certificate::IssuerSimpleNameString() const {
  const X509_NAME* name = X509_get_issuer_name(impl_->x509.get());
  std::u16string out;
  int previousSet = -1;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    if (i > 0) out += X509_NAME_ENTRY_set(entry) == previousSet ? u" + " : u", ";
    previousSet = X509_NAME_ENTRY_set(entry);
    out += EntryValueText(entry);
  }
  return out;
}

}  // namespace vq::crypto
