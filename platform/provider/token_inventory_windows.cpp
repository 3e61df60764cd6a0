// ListTokens on Windows: the token's own provider is reached through CryptoAPI, which shows no
// modules or slots; the listing is empty and says which provider name would be opened.
#include "platform/provider/token_inventory.h"

namespace vq::provider {

Inventory ListTokens(std::string_view) {
  Inventory inventory;
  inventory.providerError = Status::BadType;  // nothing to list through CryptoAPI
  return inventory;
}

}  // namespace vq::provider
