// The process-wide side of the provider: loaded PKCS#11 modules and the tokens reached through
// them. Only platform/provider includes this.
//
// A module is loaded with dlopen on first use and initialised once (CKF_OS_LOCKING_OK, so the
// bridge may call from several threads); it stays loaded until this component leaves the
// process, because
// PKCS#11 keeps the login state per application: an accepted PIN stays in force only while the
// application keeps a session open on the token. Each token therefore holds one session of its
// own (the keep-alive session) for as long as the module stays initialised, and contexts open
// and close their own sessions beside it.
//
// SoftHSM2 reads its configuration once, in C_Initialize. When the soft token's directory changes
// between two acquisitions (tests do this), the module is finalised and initialised again with
// the new configuration, which is allowed only while no context of it is open.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/common/secret.h"
#include "platform/provider/pkcs11_calls.h"
#include "platform/provider/provider_table.h"
#include "platform/provider/status.h"

namespace vq::provider::detail {

struct Module;

// One token of one module, valid for as long as the module stays initialised.
struct Token {
  Module* module = nullptr;
  CK_FUNCTION_LIST* functions = nullptr;
  std::optional<std::string> label;  // none: the module's first token
  CK_SLOT_ID slot = 0;
  p11::UniqueSession keepAlive;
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

// Loads and initialises the entry's module as needed, finds its token by label (a soft token is
// created on first use) and makes sure the keep-alive session is open.
Status OpenToken(const ProviderEntry& entry, std::unique_ptr<TokenLease>& lease);

}  // namespace vq::provider::detail
