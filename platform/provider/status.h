// Status: how a token provider call failed, in the terms of the provider model (each value names
// the CryptoAPI error it stands for). Callers mostly only ask whether a call succeeded; the kind
// is there for the few that must tell failures apart and for tests.
#pragma once

#include <string_view>

namespace vq::provider {

enum class [[nodiscard]] Status {
  Ok,
  BadFlags,      // NTE_BAD_FLAGS: a flag the call does not take
  BadType,       // NTE_BAD_TYPE: an unknown parameter number or provider type
  BadKeySet,     // NTE_BAD_KEYSET: the container does not exist
  KeySetExists,  // NTE_EXISTS: CRYPT_NEWKEYSET on a container that exists
  NoKey,         // NTE_NO_KEY: no key pair of that spec in the container
  BadAlgorithm,  // NTE_BAD_ALGID: an algorithm, key size or blob the provider does not make
  BadData,       // NTE_BAD_DATA: data that the call cannot take (not a certificate, bad blob)
  MoreData,      // ERROR_MORE_DATA: the buffer is too small; the length says what is needed
  NoMoreItems,   // ERROR_NO_MORE_ITEMS: enumeration at its end
  NotFound,      // NTE_NOT_FOUND: nothing stored under that key parameter (no certificate, no seal)
  WrongPin,      // SCARD_W_WRONG_CHV: the token refused the PIN
  PinLocked,     // SCARD_W_CHV_BLOCKED: the PIN is blocked
  PinNeeded,     // NTE_SILENT_CONTEXT: a PIN is needed and the context may not ask for one
  Cancelled,     // SCARD_W_CANCELLED_BY_USER: no PIN came from the user
  AccessDenied,  // NTE_PERM: the token does not allow the operation
  NoProvider,    // NTE_PROV_DLL_NOT_FOUND: no such provider, or its module cannot be loaded
  TokenUnavailable,  // SCARD_E_NO_SMARTCARD: the token is not there or stopped answering
  Busy,              // the provider cannot change its set-up while contexts are open
  NoMemory,          // NTE_NO_MEMORY
  Failed,            // NTE_FAIL: any other failure
};

// The enumerator's name ("WrongPin"), for test messages.
std::string_view StatusName(Status status);

}  // namespace vq::provider
