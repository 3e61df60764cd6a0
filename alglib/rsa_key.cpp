#include "alglib/rsa_key.h"

#include <memory>

#include "alglib/pkcs12_table.h"

namespace vq::alglib {
namespace {

// One OpenSSL 3 key parameter as big-endian bytes; the library's copy is cleared as it is freed.
std::optional<SecretBytes> ReadNumber(const Pkcs12Table& table, const lib::EVP_PKEY* key,
                                      const char* parameter) {
  lib::BIGNUM* raw = nullptr;
  if (table.EVP_PKEY_get_bn_param(key, parameter, &raw) != 1 || raw == nullptr) {
    if (raw != nullptr) table.BN_clear_free(raw);
    return std::nullopt;
  }
  auto release = [&table](lib::BIGNUM* number) { table.BN_clear_free(number); };
  std::unique_ptr<lib::BIGNUM, decltype(release)> number(raw, release);
  const int bits = table.BN_num_bits(number.get());
  if (bits < 0) return std::nullopt;
  SecretBytes bytes(static_cast<std::size_t>(bits + 7) / 8);
  if (table.BN_bn2bin(number.get(), bytes.data()) != static_cast<int>(bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<RsaKeyComponents> ReadRSAKeyComponents(const PrivateKeyObject& key) {
  if (!key) return std::nullopt;
  const std::shared_ptr<const Pkcs12Table>& table = key.table();
  if (!table || !table->EVP_PKEY_get_bn_param || !table->BN_num_bits || !table->BN_bn2bin ||
      !table->BN_clear_free) {
    return std::nullopt;
  }
  RsaKeyComponents components;
  const struct {
    const char* parameter;
    SecretBytes* out;
  } numbers[] = {
      {"n", &components.modulus},
      {"e", &components.publicExponent},
      {"d", &components.privateExponent},
      {"rsa-factor1", &components.prime1},
      {"rsa-factor2", &components.prime2},
      {"rsa-exponent1", &components.exponent1},
      {"rsa-exponent2", &components.exponent2},
      {"rsa-coefficient1", &components.coefficient},
  };
  for (const auto& number : numbers) {
    std::optional<SecretBytes> value = ReadNumber(*table, key.get(), number.parameter);
    if (!value) {
      if (table->ERR_clear_error) table->ERR_clear_error();
      return std::nullopt;
    }
    *number.out = std::move(*value);
  }
  return components;
}

}  // namespace vq::alglib
