// What a Context and a Key hold. Only platform/provider includes this.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/provider/container_objects.h"
#include "platform/provider/key.h"
#include "platform/provider/pkcs11_calls.h"
#include "platform/provider/token_connection.h"

namespace vq::provider::detail {

struct ContextState {
  std::unique_ptr<TokenLease> lease;
  bool silent = false;
  std::optional<ContainerInfo> container;
  // False while a context opened on the default container has not yet looked which one that is:
  // a context used only for the PIN, the serial or the container list never needs to.
  bool containerKnown = true;
  // PP_ENUMCONTAINERS: the names taken at CRYPT_FIRST, and the next one to hand out.
  std::vector<std::string> enumeration;
  std::size_t enumerationNext = 0;

  Token& token() const { return lease->token(); }
  p11::SessionRef s() const { return token().keepAlive.get(); }
};

struct KeyState {
  std::shared_ptr<ContextState> context;
  std::uint32_t keySpec = 0;
  Bytes id;  // CKA_ID of the key pair and its certificate
};

}  // namespace vq::provider::detail

namespace vq::provider {
struct KeyAccess {
  static Key Make(std::shared_ptr<detail::KeyState> state) { return Key(std::move(state)); }
};
}  // namespace vq::provider

namespace vq::provider::detail {

// Writes a parameter value the CryptoAPI way: a null `data` reports the size, a short buffer
// gives MoreData with the size, otherwise the value is copied.
Status WriteOut(ByteSpan value, std::uint8_t* data, std::size_t& length);

// The token's containers, default first, from the token's cache when it has them.
Result<std::vector<ContainerInfo>, Status> CachedContainers(Token& token);

}  // namespace vq::provider::detail
