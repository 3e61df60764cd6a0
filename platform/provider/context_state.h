// What a Context and a Key hold. Only platform/provider includes this.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/provider/pkcs11_calls.h"
#include "platform/provider/token_connection.h"

namespace vq::provider::detail {

struct ContextState {
  // Declared before the session so that the session closes first and the module is counted as
  // in use until it has.
  std::unique_ptr<TokenLease> lease;
  p11::UniqueSession session;
  bool silent = false;
  std::optional<std::string> container;
  // False while a context opened on the default container has not yet looked which one that is:
  // a context used only for the PIN, the serial or the container list never needs to.
  bool containerKnown = true;
  // PP_ENUMCONTAINERS: the names taken at CRYPT_FIRST, and the next one to hand out.
  std::vector<std::string> enumeration;
  std::size_t enumerationNext = 0;

  Token& token() const { return lease->token(); }
  p11::SessionRef s() const { return session.get(); }
};

struct KeyState {
  std::shared_ptr<ContextState> context;
  std::uint32_t keySpec = 0;
  Bytes id;  // CKA_ID of the key pair and its certificate
  // The CryptoAPI reads come in pairs, a size query and then the read: the value found for the
  // query serves the read that follows it, so the token is searched once.
  struct Pending {
    std::uint32_t what;  // the key parameter, or kExportPending
    Bytes value;
  };
  std::optional<Pending> pending;
};
inline constexpr std::uint32_t kExportPending = 0xFFFFFFFF;

// Writes a parameter value the CryptoAPI way: a null `data` reports the size, a short buffer
// gives MoreData with the size, otherwise the value is copied.
Status WriteOut(ByteSpan value, std::uint8_t* data, std::size_t& length);

}  // namespace vq::provider::detail
