/*
 * Turns the signing.* settings into one SignOptions value, built anew at each call: a missing key
 * leaves a default in force, while an unknown digest name or an out-of-range timeout ends in
 * Invalid.
 */
#include "signing/signing_settings.h"

#include "platform/settings/settings.h"

namespace vq::signing {

Result<crypto::SignOptions, SettingStatus> SigningSettings() {
  const settings::Settings& s = settings::Current();
  crypto::SignOptions options;
  if (auto name = s.String("signing.digest")) {
    auto digest = crypto::DigestFromName(*name);
    if (!digest) return SettingStatus::Invalid;
    options.digest = *digest;
  }
  options.signedAttributes = s.Boolean("signing.attributes").value_or(false);
  options.timestampUrl = s.String("signing.timestamp_url").value_or("");
  const std::int64_t seconds = s.Integer("signing.timestamp_timeout_seconds").value_or(30);
  // 1 and 3600 pass, 0 and 3601 do not.
  if (seconds <= 0 || seconds > 3600) return SettingStatus::Invalid;
  options.timestampTimeout = std::chrono::seconds(seconds);
  return options;
}

}  // namespace vq::signing
