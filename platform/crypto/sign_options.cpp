/*
 * Translates digests to their setting words and back through one table, so both directions agree.
 * Names match exactly: "SHA256" gives nullopt.
 */
#include "platform/crypto/sign_options.h"

#include <array>
#include <utility>

namespace vq::crypto {
namespace {

constexpr std::array<std::pair<DigestAlgorithm, std::string_view>, 4> kDigestNames{{
    {DigestAlgorithm::Md5, "md5"},
    {DigestAlgorithm::Sha256, "sha256"},
    {DigestAlgorithm::Sha384, "sha384"},
    {DigestAlgorithm::Sha512, "sha512"},
}};

}  // namespace

std::string_view DigestName(DigestAlgorithm digest) {
  for (const auto& [value, name] : kDigestNames) {
    if (value == digest) return name;
  }
  // Reached only by a value that is none of the four enumerators.
  return "md5";
}

std::optional<DigestAlgorithm> DigestFromName(std::string_view name) {
  for (const auto& [value, known] : kDigestNames) {
    if (known == name) return value;
  }
  return std::nullopt;
}

}  // namespace vq::crypto
