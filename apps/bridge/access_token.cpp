/*
 * Turns a token file into an AccessToken: Load reads and checks an existing file, and LoadOrCreate
 * falls back to fresh random bytes written out as hex. Both paths end with the same bare 64
 * characters, without the line end that the file carries, so Matches compares like with like
 * whichever path made the token.
 */
#include "apps/bridge/access_token.h"

#include <array>
#include <fstream>
#include <iterator>

#include "platform/common/private_file.h"
#include "platform/common/random.h"
#include "platform/settings/settings.h"

namespace vq::bridge {
namespace {

constexpr std::size_t kTokenBytes = 32;

bool IsTokenText(std::string_view text) {
  if (text.size() != kTokenBytes * 2) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<SecretString> ReadToken(const std::filesystem::path& file) {
  if (!IsPrivateFile(file)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Room for 64 characters and a two-byte line end. A file of 70 hex digits fills all 66 bytes,
  // nothing is trimmed, and IsTokenText turns it down for its length.
  std::array<char, kTokenBytes * 2 + 2> buffer{};
  in.read(buffer.data(), buffer.size());
  auto n = static_cast<std::size_t>(in.gcount());
  while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) --n;
  SecretString text(std::string_view(buffer.data(), n));
  // Wiped before the check, so that the rejecting return passes through here too.
  WipeMemory(buffer.data(), buffer.size());
  if (!IsTokenText(text.view())) return std::nullopt;
  return text;
}

}  // namespace

std::optional<AccessToken> AccessToken::Load(const std::filesystem::path& file) {
  auto text = ReadToken(file);
  if (!text) return std::nullopt;
  return AccessToken(std::move(*text));
}

std::optional<AccessToken> AccessToken::LoadOrCreate(const std::filesystem::path& file,
                                                     std::string* error) {
  if (auto existing = Load(file)) return existing;
  SecretBytes raw(kTokenBytes);
  if (!RandomBytes(raw)) {
    *error = "cannot read the system's random source";
    return std::nullopt;
  }
  static const char kHex[] = "0123456789abcdef";
  SecretString text;
  for (std::uint8_t b : raw) {
    // High half first: 0x3f becomes "3f". The digits are lower case because IsTokenText accepts no
    // upper case.
    const char pair[2] = {kHex[b >> 4], kHex[b & 15]};
    text.Append(std::string_view(pair, 2));
  }
  SecretString content = text.Clone();
  content.Append("\n");
  if (auto written = WritePrivateFile(file, content.view()); !written) {
    *error = written.message();
    return std::nullopt;
  }
  return AccessToken(std::move(text));
}

bool AccessToken::Matches(std::string_view presented) const {
  auto bytes = [](std::string_view s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  return ConstantTimeEquals(bytes(text_.view()), bytes(presented));
}

std::filesystem::path DefaultTokenFile() {
  return settings::DataDirectory() / "bridge.token";
}

}  // namespace vq::bridge
