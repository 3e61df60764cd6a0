// Finding PKCS#11 modules and tokens without being told the file: p11-kit's registry of installed
// modules and PKCS#11 URIs (RFC 7512). Only platform/provider includes this.
//
// The choice among tokens is fixed: registered modules in order of their p11-kit names, within a
// module its slots in the order C_GetSlotList gives them, and the first slot whose token is
// present and initialised (and matches the URI, when one is given) is the one. Two modules are
// never taken: p11-kit's trust module (certificates only, no keys) and SoftHSM2, which serves as
// the embedded soft token with our own configuration (one process can initialise it only once).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/common/result.h"
#include "platform/provider/pkcs11_calls.h"
#include "platform/provider/status.h"

namespace vq::provider::detail {

struct RegisteredModule {
  std::string name;  // the p11-kit name (its .module file)
  std::string path;  // the module file
};

// The modules registered with p11-kit (system and user configuration), in name order, without the
// two left out above. Read once per process.
const std::vector<RegisteredModule>& RegisteredModules();

// The slot of `functions` whose token matches the URI; nothing when none does or the URI does not
// parse.
std::optional<CK_SLOT_ID> FindTokenSlotByUri(CK_FUNCTION_LIST* functions, const std::string& uri);

// True when the text is a PKCS#11 URI that p11-kit can parse for choosing a token.
bool IsTokenUri(const std::string& uri);

struct DiscoveredToken {
  std::string modulePath;
  std::string label;
};

// The first token of the registered modules (matching `uri` when given), by the rule above.
std::optional<DiscoveredToken> DiscoverToken(const std::optional<std::string>& uri);

}  // namespace vq::provider::detail
