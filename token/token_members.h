// The token-management members, on the token provider. Texts are local code-page text, already
// tested for emptiness by the control object; integer results are the iSuccess codes, optional
// texts are absent on every failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/secret.h"

namespace vq::token {

// VQImportPFX. `keyPass` empty: the PIN step is skipped.
int ImportPFX(std::string_view pfxText, const SecretU16& passWide, const SecretString& passLocal,
              const SecretString& keyPass);
std::optional<std::string> ReadKeySerial();
int ModifyKeyPass(const SecretString& oldPin, const SecretString& newPin);
std::optional<std::string> ReadSeal();
int WriteSeal(std::string_view sealText, const SecretString& pin);
std::optional<std::string> GenAndExportKey(std::string_view containerName, const SecretString& pin,
                                           std::uint32_t keySpec);
int ImportX509Cert(std::string_view certText, const SecretString& pin, std::uint32_t keySpec);

// What a token primitive answers (token_primitives.h): the step was done, or it was not, for
// whatever reason.
enum class [[nodiscard]] TokenStep {
  Ok = 0,
  Failed = 1,
};

// Presents the PIN to the token provider on a silent context; Ok when it was accepted.
TokenStep PresentTokenPin(const SecretString& pin);

}  // namespace vq::token
