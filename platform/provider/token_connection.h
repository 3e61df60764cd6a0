// The process-wide side of the provider: loaded PKCS#11 modules and the tokens reached through
// them. Only platform/provider includes this.
//
// Lifetime, the same for every module: loaded with dlopen on first use and never unloaded
// (RTLD_NODELETE, no dlclose); C_Initialize once, on first use (CKF_OS_LOCKING_OK, so the bridge
// may call from several threads); C_Finalize once, when the process exits, from an exit handler
// registered after C_Initialize so that it runs before the module's own exit handlers and
// destructors. libVQ_Tovrin.so is itself never unmapped (-z nodelete), so that handler always
// finds its code. A module that someone else in the process initialised is not finalised by us.
//
// PKCS#11 keeps the login state per application: an accepted PIN stays in force only while the
// application keeps a session open on the token. Each token therefore holds one session of its
// own (the keep-alive session) for as long as the module stays initialised.
//
// The one exception to "initialise once": SoftHSM2 reads its configuration in C_Initialize only.
// When the embedded soft token's directory changes between two acquisitions (tests do this), that
// module is finalised and initialised again with the new configuration, which is allowed only
// while no context of it is open. SoftHSM2 supports this; no other module is ever re-initialised.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/secret.h"
#include "platform/provider/container_objects.h"
#include "platform/provider/pkcs11_calls.h"
#include "platform/provider/provider_table.h"
#include "platform/provider/status.h"

namespace vq::provider::detail {

struct Module;

// What the provider has found out about one key pair, kept across contexts so that signing costs
// the token a C_SignInit and a C_Sign and little else. Handles belong to the keep-alive session.
struct PairCache {
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE certificate = CK_INVALID_HANDLE;
  std::optional<Bytes> certificateDer;
  // When certificateDer was last read from the token (see ReadCertificateValue).
  std::chrono::steady_clock::time_point certificateRead;
  // The certificate last checked against this pair's public key, and the answer.
  std::optional<Bytes> checkedDer;
  bool checkedMatches = false;
  CK_ULONG signatureLength = 0;  // the modulus length, once known
};

// One token of one module, valid for as long as the module stays initialised.
//
// All contexts of a token work on its keep-alive session, one operation at a time under `mutex`:
// the login lives there, object handles found once stay good there, and opening a context costs
// the token nothing. What was found is cached (`containers`, `pairs`) and forgotten whenever this
// process changes the token, the login changes, or a cached handle turns out to be gone (another
// process changed the token).
struct Token {
  Module* module = nullptr;
  CK_FUNCTION_LIST* functions = nullptr;
  std::optional<std::string> label;  // none: the module's first token
  CK_SLOT_ID slot = 0;
  p11::UniqueSession keepAlive;
  bool readOnly = false;  // the token refused a read-write session
  std::optional<std::vector<ContainerInfo>> containers;
  std::map<Bytes, PairCache> pairs;
  void Forget() {
    containers.reset();
    pairs.clear();
  }
  // The PIN that logged the application in: C_SetPIN needs the old PIN, while the provider model
  // hands over only the new one. Wiped when the login ends.
  SecretString pin;
  // Serialises the compound operations (find, create, replace) that contexts run on the token.
  std::recursive_mutex mutex;
};

// An open token, counted as an open context of its module for as long as the lease lives.
class TokenLease {
 public:
  explicit TokenLease(std::shared_ptr<Token> token);
  ~TokenLease();
  TokenLease(const TokenLease&) = delete;
  TokenLease& operator=(const TokenLease&) = delete;
  Token& token() const { return *token_; }

 private:
  std::shared_ptr<Token> token_;
};

// The function list of the module at `path`, loaded and initialised as needed (as the token road
// does: once per process, finalised at exit). For modules other than the embedded soft token.
Result<CK_FUNCTION_LIST*, Status> InitializedModule(const std::string& path);

// Loads and initialises the entry's module as needed, finds its token by label (a soft token is
// created on first use) and makes sure the keep-alive session is open.
Status OpenToken(const ProviderEntry& entry, std::unique_ptr<TokenLease>& lease);

}  // namespace vq::provider::detail
