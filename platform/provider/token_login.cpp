/*
 * Keeps the module's login state and the PIN remembered in the token in step. EnsureLoggedIn asks
 * the user only when no login is in force and passes the answer to PresentPin, which logs in on
 * the keepAlive session; both rely on the state the module reports.
 */
#include "platform/provider/token_login.h"

#include <string>

#include "platform/dialog/dialog.h"
#include "platform/provider/ck_rv_status.h"

namespace vq::provider::detail {

bool IsLoggedIn(const Token& token) {
  CK_SESSION_INFO info{};
  if (!token.keepAlive ||
      token.functions->C_GetSessionInfo(token.keepAlive.get().handle, &info) != CKR_OK)
    return false;
  return info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS;
}

Status PresentPin(Token& token, const SecretString& pin) {
  if (!token.keepAlive) return Status::TokenUnavailable;
  const CK_SESSION_HANDLE session = token.keepAlive.get().handle;
  if (IsLoggedIn(token)) {
    // With no PIN remembered there is nothing to compare, so the login is ended and made anew.
    if (!token.pin.empty() && ConstantTimeEquals(AsBytes(token.pin.view()), AsBytes(pin.view())))
      return Status::Ok;
    token.functions->C_Logout(session);
  }
  // What a login shows (private keys, and the key pairs that only they make) changes with it.
  token.Forget();
  // Cleared before the attempt, so a refused PIN leaves none remembered.
  token.pin = SecretString();
  CK_RV rv = token.functions->C_Login(
      session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin.c_str())),
      static_cast<CK_ULONG>(pin.size()));
  if (rv == CKR_OK) token.pin = pin.Clone();
  return StatusFromCkRv(rv);
}

Status EnsureLoggedIn(Token& token, bool silent) {
  if (IsLoggedIn(token)) return Status::Ok;
  if (silent) return Status::PinNeeded;
  const std::string name = dialog::TokenName(token.label.value_or(std::string()));
  std::optional<SecretString> pin = dialog::AskPin({.secret = "PIN", .of = name});
  if (!pin) return Status::Cancelled;
  return PresentPin(token, *pin);
}

}  // namespace vq::provider::detail
