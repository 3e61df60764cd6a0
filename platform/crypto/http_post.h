// PostAsn1: one HTTP(S) POST of a DER request and its DER answer, for the protocols that the
// signing path speaks to outside services (RFC 3161 time-stamping).
//
// OpenSSL's own HTTP client does this: it is in the library the module loads already, it reads
// ASN.1 answers with a size cap and an overall timeout, and it leaves every host program of the
// module free of a second HTTP stack. HTTPS is checked against the system's CA store and the
// URL's host name.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/common/bytes.h"
#include "platform/common/result.h"

namespace vq::crypto {

enum class [[nodiscard]] HttpStatus {
  Ok,
  BadUrl,    // not an http:// or https:// URL
  Failed,    // no connection, a TLS failure, a timeout, an HTTP error or the wrong content type
  TooLarge,  // the answer exceeded the size cap
};

inline constexpr std::size_t kMaxHttpAnswer = 1 << 20;

Result<Bytes, HttpStatus> PostAsn1(std::string_view url, std::string_view contentType,
                                   ByteSpan body, std::string_view expectedContentType,
                                   std::chrono::seconds timeout);

}  // namespace vq::crypto
