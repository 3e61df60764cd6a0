// ListTokens: what a person setting up a token wants to see: the PKCS#11 modules the provider can
// reach (the one a provider name uses, and every module registered with p11-kit), their slots and
// tokens, the containers on each token, and which token and container the provider name uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/provider/status.h"

namespace vq::provider {

struct ContainerListing {
  std::string name;
  bool ours = false;  // made by this component (a marker names it)
  bool signature = false;
  bool exchange = false;
  bool certificate = false;
  bool isDefault = false;  // the default container (the first listed)
};

struct TokenListing {
  unsigned long slot = 0;
  std::string slotDescription;
  bool present = false;
  bool initialised = false;  // an uninitialised token (a blank card, SoftHSM2's free slot)
  std::string label, manufacturer, model, serial;
  std::string uri;    // a PKCS#11 URI that picks this token (setting providers."NAME".uri)
  bool used = false;  // the token the provider name opens
  std::vector<ContainerListing> containers;
  std::optional<Status> containersError;  // why the containers could not be read
};

struct ModuleListing {
  std::string name;    // p11-kit's name, or "settings" / "embedded soft token"
  std::string path;
  std::optional<Status> error;  // why the module could not be used
  std::vector<TokenListing> tokens;
};

struct Inventory {
  std::vector<ModuleListing> modules;
  std::optional<Status> providerError;  // why the provider name opens no token
};

// Containers are read without a PIN: key pairs whose only objects are private show only while a
// PIN is in force. Opening the provider name's token creates the embedded soft token, as any
// member would.
Inventory ListTokens(std::string_view providerName);

}  // namespace vq::provider
