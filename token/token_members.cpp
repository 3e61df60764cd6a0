#include "token/token_members.h"

namespace vq::token {

int ImportPFX(std::string_view, const SecretU16&, const SecretString&, const SecretString&) {
  return -21;
}
std::optional<std::string> ReadKeySerial() { return std::nullopt; }
int ModifyKeyPass(const SecretString&, const SecretString&) { return -13; }
std::optional<std::string> ReadSeal() { return std::nullopt; }
int WriteSeal(std::string_view, const SecretString&) { return -13; }
std::optional<std::string> GenAndExportKey(std::string_view, const SecretString&, std::uint32_t) {
  return std::nullopt;
}
int ImportX509Cert(std::string_view, const SecretString&, std::uint32_t) { return -13; }
int PresentTokenPin(const SecretString&) { return 1; }

}  // namespace vq::token
