// AccessToken: the secret a local program presents to call the bridge without a browser Origin.
//
// The token is 32 random bytes, kept as 64 hexadecimal characters in a file only the user may
// read (DATA/bridge.token). A program that can read the file is the user's own; a web page cannot
// read it, so the token never lets a page in. Requests present it in the header
// X-VQ-Bridge-Token; it is compared in constant time and never logged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/secret.h"

namespace vq::bridge {

inline constexpr std::string_view kTokenHeader = "X-VQ-Bridge-Token";

class AccessToken {
 public:
  // Reads the token file, or writes a new token into it when it is missing, malformed or readable
  // by others (a token others could read is no secret any more). Nothing, with *error set, when
  // the file can neither be read nor written.
  static std::optional<AccessToken> LoadOrCreate(const std::filesystem::path& file,
                                                 std::string* error);
  // Reads an existing token only (for local programs that call the bridge).
  static std::optional<AccessToken> Load(const std::filesystem::path& file);

  bool Matches(std::string_view presented) const;
  const SecretString& Text() const { return text_; }

 private:
  explicit AccessToken(SecretString text) : text_(std::move(text)) {}
  SecretString text_;
};

// DATA/bridge.token.
std::filesystem::path DefaultTokenFile();

}  // namespace vq::bridge
