// The signed-message core shared by the signing paths: the signer name and the named layout of
// the signature area (signer name, "&", signed message).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto/certificate.h"
#include "signing/signature_area.h"

namespace vq::signing {

// The signer name is read into a 128-byte buffer: at most 127 bytes of name and a terminator.
inline constexpr std::size_t kSignerNameBufferSize = 128;

// GetSignerName: the certificate subject's simple display name as local text, at most 127 bytes
// (never part of a character), cut before its first "&" so that it never holds one; empty when
// the name begins with "&". Nothing when the certificate has no subject display name. The CID of
// a stored PFX is derived by the same rule.
std::optional<std::string> GetSignerName(const crypto::Certificate& cert);

// FillNamedArea: writes the signer name, "&" and the signed message of `text` (made by
// crypto::SignMessage) into the area, and sets its count to their total length. The message has
// the room left after the name and "&". False when the certificate has no signer name or the
// signing fails (no key, or a message that does not fit); the area's contents then mean nothing.
bool FillNamedArea(const crypto::Certificate& cert, std::string_view text, SignatureArea& area);

}  // namespace vq::signing
