/*
 * Turns a token limit and the value that missed it into one sentence in English and one in
 * Chinese. The three functions that take the token's limits compare first, count the limit itself
 * as allowed, and give nothing when the value fits. The other two compare nothing and always give
 * text, so the caller decides when they apply. No state is kept between calls.
 */
#include "apps/vq/token_limits_text.h"

namespace vq::app {

using std::to_string;

std::optional<LimitText> PinLengthLimit(const provider::TokenLimits& limits, std::size_t length,
                                        bool newPin) {
  // Both ends are allowed: with limits of 6 and 16, lengths 6 and 16 return nothing, while 5 gives
  // a text with "6 to 16" and "has 5".
  if (length >= limits.minPinLength && length <= limits.maxPinLength) return std::nullopt;
  const std::string range = to_string(limits.minPinLength) + " to " +
                            to_string(limits.maxPinLength);
  const std::string rangeZh = to_string(limits.minPinLength) + " 到 " +
                              to_string(limits.maxPinLength);
  const std::string which = newPin ? "the new PIN" : "the PIN given";
  return LimitText{"The token takes PINs of " + range + " characters; " + which + " has " +
                       to_string(length) + ".",
                   std::string("令牌的 PIN 长度为 ") + rangeZh + " 个字符；" +
                       (newPin ? "新 PIN" : "所给 PIN") + "为 " + to_string(length) + " 个。"};
}

std::optional<LimitText> KeySizeLimit(const provider::TokenLimits& limits, std::size_t bits,
                                      bool generate) {
  // Both bounds must follow `generate`, or the text would mix the range for generating with the
  // range for holding.
  const auto& min = generate ? limits.minGenerateBits : limits.minKeyBits;
  const auto& max = generate ? limits.maxGenerateBits : limits.maxKeyBits;
  // A missing bound returns here, before the dereferences below. With 1024 to 2048, a key of 2048
  // passes and one of 512 gets the text.
  if (!min || !max || (bits >= *min && bits <= *max)) return std::nullopt;
  const std::string range = to_string(*min) + " to " + to_string(*max);
  return LimitText{std::string("The token ") + (generate ? "generates" : "holds") +
                       " RSA keys of " + range + " bits; this key has " + to_string(bits) + ".",
                   std::string("令牌") + (generate ? "生成" : "存放") + "的 RSA 密钥为 " +
                       to_string(*min) + " 到 " + to_string(*max) + " 位；此密钥为 " +
                       to_string(bits) + " 位。"};
}

std::optional<LimitText> ObjectSizeLimit(const provider::TokenLimits& limits, std::size_t bytes,
                                         bool privateObject) {
  const auto& free = privateObject ? limits.freePrivateMemory : limits.freePublicMemory;
  // An object of exactly the free size fits: with 100 bytes free, 100 returns nothing and 101 gets
  // the text.
  if (!free || bytes <= *free) return std::nullopt;
  return LimitText{"The token has " + to_string(*free) + " bytes free for " +
                       (privateObject ? "private" : "public") + " objects; this one needs " +
                       to_string(bytes) + ".",
                   "令牌剩余空间为 " + to_string(*free) + " 字节；此对象需要 " + to_string(bytes) +
                       " 字节。"};
}

// The size is quoted, not checked. The two figures in the text leave 25 bytes of the record beside
// the largest image.
LimitText SealRecordLimit(std::size_t imageBytes) {
  return LimitText{"A seal record holds at most 65535 bytes, an image of at most 65510; this image "
                   "has " +
                       to_string(imageBytes) + ".",
                   "印章记录最多 65535 字节，图片最多 65510 字节；此图片为 " +
                       to_string(imageBytes) + " 字节。"};
}

LimitText ImportableKeyLimit() {
  return LimitText{"Only an RSA key of 512 or 1024 bits with public exponent 65537 can be put on "
                   "the token from a PFX (the key blob carries no other).",
                   "只有 512 或 1024 位、公钥指数为 65537 的 RSA 密钥能从 PFX 导入令牌。"};
}

}  // namespace vq::app
