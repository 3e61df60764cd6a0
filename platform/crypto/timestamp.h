// RequestTimestamp: an RFC 3161 time-stamp token over a signature, from the authority at a URL.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/common/bytes.h"
#include "platform/common/result.h"
#include "platform/crypto/sign_options.h"

namespace vq::crypto {

enum class [[nodiscard]] TimestampStatus {
  Ok,
  BadUrl,        // the setting is not an http:// or https:// URL
  NoAnswer,      // no connection, a TLS or HTTP failure, a timeout
  NotGranted,    // the authority answered with a status other than granted
  Malformed,     // the answer is not a time-stamp response
  WrongImprint,  // the token stamps another digest, or answers another request (nonce)
};

// Sends a request for the digest of `signature` (with `digest`, but SHA-256 in place of MD5,
// which authorities refuse for imprints) with a fresh nonce and asks for the
// authority's certificate in the token; checks that the answer grants a token, that the token's
// imprint is that digest and its nonce ours. Returns the token (a DER ContentInfo), ready to be
// the unsigned attribute id-aa-timeStampToken of the signer. The authority's own signature is
// not judged here: whom to trust for time is the receiver's decision (`vq verify` reports it).
Result<Bytes, TimestampStatus> RequestTimestamp(std::string_view url, DigestAlgorithm digest,
                                                ByteSpan signature, std::chrono::seconds timeout);

}  // namespace vq::crypto
