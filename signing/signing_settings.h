// SigningSettings: the form every signing member gives its signed messages, from the settings
// file (signing.digest, signing.attributes, signing.timestamp_url,
// signing.timestamp_timeout_seconds; docs/settings.md). Without them: MD5, no attributes, no
// timestamp, the form the Part's receiving servers expect.
#pragma once

#include "platform/common/result.h"
#include "platform/crypto/sign_options.h"

namespace vq::signing {

enum class [[nodiscard]] SettingStatus {
  Ok,
  Invalid,  // a digest the component does not make, or a timeout that is not a positive number
};

// Read at each signature, so a changed file (or an overlay) applies to the next call. An invalid
// value makes the signature fail rather than fall back to another form than the one asked for.
Result<crypto::SignOptions, SettingStatus> SigningSettings();

}  // namespace vq::signing
