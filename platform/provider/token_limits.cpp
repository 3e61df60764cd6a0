/*
 * Resolves a provider name to its token, then asks the token's module for its info and for two RSA
 * key ranges. Failing to find, open or query the token ends the call with a status, while a
 * mechanism query that fails only leaves its pair of sizes empty.
 */
#include "platform/provider/token_limits.h"

#include "platform/provider/ck_rv_status.h"
#include "platform/provider/provider_table.h"
#include "platform/provider/token_connection.h"

namespace vq::provider {
namespace {

// PKCS#11 reserves these two values for "unknown" and "no practical limit"; as numbers they would
// read as real byte counts.
std::optional<std::uint64_t> Stated(CK_ULONG value) {
  if (value == CK_UNAVAILABLE_INFORMATION || value == CK_EFFECTIVELY_INFINITE)
    return std::nullopt;
  return value;
}

// Mechanism sizes for RSA are bits, though some modules state bytes; a range that is plainly
// bytes (no RSA key is under 256 bits) is taken as bytes.
void Range(CK_FUNCTION_LIST* f, CK_SLOT_ID slot, CK_MECHANISM_TYPE mechanism,
           std::optional<std::uint64_t>& min, std::optional<std::uint64_t>& max) {
  CK_MECHANISM_INFO info{};
  if (f->C_GetMechanismInfo(slot, mechanism, &info) != CKR_OK || info.ulMaxKeySize == 0) return;
  // The maximum sets the scale for both ends: 64 to 128 becomes 512 to 1024, while 1024 to 4096
  // stays as it is.
  const std::uint64_t scale = info.ulMaxKeySize < 256 ? 8 : 1;
  min = info.ulMinKeySize * scale;
  max = info.ulMaxKeySize * scale;
}

}  // namespace

Result<TokenLimits, Status> ReadTokenLimits(std::string_view providerName) {
  std::optional<ProviderEntry> entry = FindProvider(providerName);
  if (!entry) return Status::NoProvider;
  std::unique_ptr<detail::TokenLease> lease;
  if (Status s = detail::OpenToken(*entry, lease); s != Status::Ok) return s;
  detail::Token& token = lease->token();
  // Declared after the lease, so the mutex is unlocked before the lease is destroyed.
  std::lock_guard lock(token.mutex);
  CK_TOKEN_INFO info{};
  CK_RV rv = token.functions->C_GetTokenInfo(token.slot, &info);
  if (rv != CKR_OK) return StatusFromCkRv(rv);
  TokenLimits limits;
  limits.minPinLength = info.ulMinPinLen;
  limits.maxPinLength = info.ulMaxPinLen;
  limits.freePublicMemory = Stated(info.ulFreePublicMemory);
  limits.freePrivateMemory = Stated(info.ulFreePrivateMemory);
  Range(token.functions, token.slot, CKM_RSA_PKCS_KEY_PAIR_GEN, limits.minGenerateBits,
        limits.maxGenerateBits);
  Range(token.functions, token.slot, CKM_RSA_PKCS, limits.minKeyBits, limits.maxKeyBits);
  return limits;
}

}  // namespace vq::provider
