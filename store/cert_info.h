// The certificate-information text: subject & issuer & valid-from & valid-to.
#pragma once

#include <string>

#include "platform/crypto/certificate.h"

namespace vq::store {

// FormatCertInfo: appends subject, "&", issuer, "&", valid-from, "&", valid-to (UTC dates written
// "%d年%d月%d日" in the local code page) to `text`. 0 on success; 1, with nothing appended, when
// the certificate has no subject or no issuer display name.
int FormatCertInfo(const crypto::Certificate& cert, std::string& text);

}  // namespace vq::store
