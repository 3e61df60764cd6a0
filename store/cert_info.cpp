// The certificate-information text and its report for a stored PFX.
#include "store/cert_info.h"

#include <cstdio>

#include "codec/base64.h"
#include "platform/crypto/pfx.h"
#include "platform/text/local_text.h"
#include "store/pfx_records.h"

namespace vq::store {
namespace {

constexpr std::size_t kNameRoom = 128;  // 127 bytes of name and the terminator

// "%d年%d月%d日": a UTC calendar date, numbers without leading zeros, in the local code page.
std::string FormatDate(const crypto::CalendarDate& d) {
  char utf8[kNameRoom] = {};
  std::snprintf(utf8, sizeof utf8, "%d年%d月%d日", d.year, d.month, d.day);
  const std::string cp = text::LocalCodePage();
  return text::Recode(utf8, "UTF-8", cp.c_str());
}

}  // namespace

std::optional<std::string> FormatCertInfo(const crypto::Certificate& cert) {
  const std::string subject = cert.SimpleDisplayName(crypto::NameOf::Subject, kNameRoom);
  if (subject.empty()) return std::nullopt;
  const std::string issuer = cert.SimpleDisplayName(crypto::NameOf::Issuer, kNameRoom);
  if (issuer.empty()) return std::nullopt;
  std::string text = subject;
  text += '&';
  text += issuer;
  text += '&';
  text += FormatDate(cert.ValidFrom());
  text += '&';
  text += FormatDate(cert.ValidTo());
  return text;
}

std::optional<std::string> GetCertInfoByCID(std::string_view cid, const SecretU16& password) {
  auto pfxText = GetPFXByCID(cid);
  if (!pfxText) return std::nullopt;
  const Bytes blob = codec::Base64Decode(*pfxText);
  if (!crypto::PFXIsPFXBlob(blob) || !crypto::PFXVerifyPassword(blob, password))
    return std::nullopt;
  auto store = crypto::PFXImportCertStore(blob, password, false);
  if (!store) return std::nullopt;
  auto first = store->First();
  if (!first) return std::nullopt;
  return FormatCertInfo(*first);
}

}  // namespace vq::store
