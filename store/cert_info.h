// The certificate-information text: subject & issuer & valid-from & valid-to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/common/secret.h"
#include "platform/crypto/certificate.h"

namespace vq::store {

// FormatCertInfo: subject, "&", issuer, "&", valid-from, "&", valid-to (UTC dates written
// "%d年%d月%d日" in the local code page); none when the certificate has no subject or no issuer
// display name.
std::optional<std::string> FormatCertInfo(const crypto::Certificate& cert);

// VQGetCertInfoByCID: the text of the certificate of the PFX stored under `cid`, opened with
// `password` (UTF-16, as the platform's PFX functions take it); absent on every failure.
std::optional<std::string> GetCertInfoByCID(std::string_view cid, const SecretU16& password);

}  // namespace vq::store
