// The token-management members and the device member.
#include "control/control_object.h"
#include "control/member_outcome.h"
#include "control/text_conversion.h"
#include "device/format_token.h"
#include "result_codes/result_codes.h"
#include "token/key_members.h"
#include "token/key_pin.h"
#include "token/key_serial.h"
#include "token/pfx_import.h"
#include "token/seal_members.h"

namespace vq::control {
// The PFX password is passed in two forms, wide and local, followed by the PIN. The password and
// PIN local secrets share a type, so swapping them would still compile.
HRESULT ControlObject::VQImportPFX(BSTR strPfxCert, BSTR strPass, BSTR strKeyPass, INT* iSuccess) {
  return Firewall([&]() -> HRESULT {
    if (iSuccess != nullptr) *iSuccess = Number(ResultCode::Ok);
    if (EmptyByBytes(strPfxCert) || EmptyByBytes(strPass))
      return Outcome(iSuccess, ResultCode::ArgumentEmpty);
    // An empty PIN skips the PIN step.
    return Outcome(iSuccess, token::ImportPFX(ToLocalText(strPfxCert), ToWideSecret(strPass),
                                              ToLocalSecret(strPass), ToLocalSecret(strKeyPass)));
  });
}

HRESULT ControlObject::VQReadKeySerial(BSTR* pstrSerial) {
  return Firewall([&]() -> HRESULT {
    // Cleared before the token is read, so an exception cannot leave the caller with an old
    // pointer.
    if (pstrSerial != nullptr) *pstrSerial = nullptr;
    return TextOutcome(pstrSerial, token::ReadKeySerial());
  });
}

HRESULT ControlObject::VQModifyKeyPass(BSTR strOldPass, BSTR strNewPass, INT* iSuccess) {
  return Firewall([&]() -> HRESULT {
    // Both the old and the new PIN must be present; otherwise the call ends before it reaches the
    // token.
    if (EmptyByBytes(strOldPass) || EmptyByBytes(strNewPass))
      return Outcome(iSuccess, ResultCode::ArgumentEmpty);
    return Outcome(iSuccess,
                   token::ModifyKeyPass(ToLocalSecret(strOldPass), ToLocalSecret(strNewPass)));
  });
}

HRESULT ControlObject::VQReadSeal(BSTR* pstrSeal) {
  return Firewall([&]() -> HRESULT {
    if (pstrSeal != nullptr) *pstrSeal = nullptr;
    return TextOutcome(pstrSeal, token::ReadSeal());
  });
}

HRESULT ControlObject::VQWriteSeal(BSTR strSeal, BSTR strKeyPass, INT* iSuccess) {
  return Firewall([&]() -> HRESULT {
    // Unlike in VQImportPFX, an empty PIN is refused here.
    if (EmptyByBytes(strSeal) || EmptyByBytes(strKeyPass))
      return Outcome(iSuccess, ResultCode::ArgumentEmpty);
    return Outcome(iSuccess, token::WriteSeal(ToLocalText(strSeal), ToLocalSecret(strKeyPass)));
  });
}

HRESULT ControlObject::VQGenAndExportKey(BSTR strContName, BSTR strKeyPass, UINT dwType,
                                         BSTR* pstrPubKey) {
  return Firewall([&]() -> HRESULT {
    if (pstrPubKey != nullptr) *pstrPubKey = nullptr;
    // With no iSuccess to fill, an empty name or PIN shows only as S_FALSE with null text, and
    // LastResultCode stays unchanged.
    if (EmptyByBytes(strContName) || EmptyByBytes(strKeyPass)) return S_FALSE;
    // dwType is handed on as given; this member makes no range test of its own.
    return TextOutcome(pstrPubKey, token::GenAndExportKey(ToLocalText(strContName),
                                                          ToLocalSecret(strKeyPass), dwType));
  });
}

HRESULT ControlObject::VQImportX509Cert(BSTR strCert, BSTR strKeyPass, UINT dwType, INT* iSuccess) {
  return Firewall([&]() -> HRESULT {
    if (EmptyByBytes(strCert) || EmptyByBytes(strKeyPass))
      return Outcome(iSuccess, ResultCode::ArgumentEmpty);
    return Outcome(iSuccess,
                   token::ImportX509Cert(ToLocalText(strCert), ToLocalSecret(strKeyPass), dwType));
  });
}

namespace {

// The member's iSuccess for a format: the outcome's own number (0, -21, -22).
INT FormatKeyCode(device::FormatOutcome outcome) {
  // Clients see these enumerator values directly, so renumbering FormatOutcome would change what
  // the member reports.
  return static_cast<INT>(outcome);
}

}  // namespace

HRESULT ControlObject::VQFormatKey(INT* iSuccess) {
  return Firewall([&]() -> HRESULT {
    // The device call sits behind the null test: with a null iSuccess nothing is formatted and the
    // answer is still S_OK. Should FormatKey throw, iSuccess stays unwritten and Firewall supplies
    // a failing status instead.
    if (iSuccess != nullptr) *iSuccess = FormatKeyCode(device::FormatKey());
    return S_OK;  // the outcome is in iSuccess; the status is always S_OK
  });
}

}  // namespace vq::control
