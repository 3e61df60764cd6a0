// The application's login on a token: presenting a PIN, and asking the local user for one when a
// non-silent operation needs it. Callers hold the token's mutex. Only platform/provider includes
// this.
#pragma once

#include "platform/common/secret.h"
#include "platform/provider/token_connection.h"

namespace vq::provider::detail {

// True while the application is logged in to the token as its user.
bool IsLoggedIn(const Token& token);

// PP_SIGNATURE_PIN: logs the application in with the PIN. The PIN already in force is accepted
// without asking the token again; any other PIN ends the earlier login first, so that a wrong PIN
// is always refused and never hidden behind an earlier right one.
Status PresentPin(Token& token, const SecretString& pin);

// Makes sure a PIN is in force: when none is and `silent` is false, the local user is asked for
// it (platform/dialog); with no answer the operation fails.
Status EnsureLoggedIn(Token& token, bool silent);

}  // namespace vq::provider::detail
