// The local credential store members: records, seals, password change, certificate reports.
#include "control/control_object.h"
#include "control/member_outcome.h"
#include "control/text_conversion.h"
#include "result_codes/result_codes.h"
#include "store/cert_info.h"
#include "store/cert_info_from_key.h"
#include "store/pfx_password.h"
#include "store/pfx_records.h"
#include "store/seal_records.h"

namespace vq::control {
// The certificate goes on as local text and the password as a wide secret; both must be non-empty
// before the store is called.
HRESULT ControlObject::VQImportPFXToReg(BSTR strPfxCert, BSTR strPass, INT* iSuccess) {
  return Firewall([&]() -> HRESULT {
    // Gives iSuccess a defined value early. Should a conversion throw, it keeps this Ok and only
    // the returned HRESULT tells of the failure.
    if (iSuccess != nullptr) *iSuccess = Number(ResultCode::Ok);
    if (EmptyByBytes(strPfxCert) || EmptyByBytes(strPass))
      return Outcome(iSuccess, ResultCode::ArgumentEmpty);
    return Outcome(iSuccess, store::ImportPFXToReg(ToLocalText(strPfxCert), ToWideSecret(strPass)));
  });
}

HRESULT ControlObject::VQGetPFXByCID(BSTR strCID, BSTR* pstrPfxCert) {
  return Firewall([&]() -> HRESULT {
    // Cleared first, so the empty-CID and not-found paths both return null text.
    if (pstrPfxCert != nullptr) *pstrPfxCert = nullptr;
    if (EmptyByBytes(strCID)) return S_FALSE;
    // The stored text goes straight from the read into the automation string.
    const bool found = store::TakePFXByCID(ToLocalText(strCID), [pstrPfxCert](std::string_view pfx) {
      // Converted inside the callback, so nothing here keeps the view afterwards. With a null
      // output the lookup still runs, and its S_OK or S_FALSE serves as an existence test.
      if (pstrPfxCert != nullptr) *pstrPfxCert = ToAutomationString(pfx);
    });
    return found ? S_OK : S_FALSE;
  });
}

HRESULT ControlObject::VQGetAllCID(BSTR* pstrCIDs) {
  return Firewall([&]() -> HRESULT {
    if (pstrCIDs != nullptr) *pstrCIDs = nullptr;
    return TextOutcome(pstrCIDs, store::GetAllCID());
  });
}

HRESULT ControlObject::VQDeleteRegKeyByCID(BSTR strCID, INT* iSuccess) {
  return Firewall([&]() -> HRESULT {
    // iSuccess is not preset in this member, so an exception before Outcome leaves the caller's
    // value as it was.
    if (EmptyByBytes(strCID)) return Outcome(iSuccess, ResultCode::ArgumentEmpty);
    return Outcome(iSuccess, store::DeleteRegKeyByCID(ToLocalText(strCID)));
  });
}

HRESULT ControlObject::VQImportSealToReg(BSTR strCID, BSTR strSealData, INT* iSuccess) {
  return Firewall([&]() -> HRESULT {
    if (iSuccess != nullptr) *iSuccess = Number(ResultCode::Ok);
    if (EmptyByBytes(strCID) || EmptyByBytes(strSealData))
      return Outcome(iSuccess, ResultCode::ArgumentEmpty);
    return Outcome(iSuccess, store::ImportSealToReg(ToLocalText(strCID), ToLocalText(strSealData)));
  });
}

HRESULT ControlObject::VQGetSealByCID(BSTR strCID, BSTR* pstrSeal) {
  return Firewall([&]() -> HRESULT {
    if (pstrSeal != nullptr) *pstrSeal = nullptr;
    // An empty CID is answered by S_FALSE and null text alone; the result code stays as it was and
    // the store is not called.
    if (EmptyByBytes(strCID)) return S_FALSE;
    return TextOutcome(pstrSeal, store::GetSealByCID(ToLocalText(strCID)));
  });
}

HRESULT ControlObject::VQGetCertInfoFromKey(UINT dwKeySpec, BSTR* pstrCertInfo) {
  return Firewall([&]() -> HRESULT {
    if (pstrCertInfo != nullptr) *pstrCertInfo = nullptr;
    // A key spec of 0 or 3, for example, ends here with null text.
    if (dwKeySpec != 1 && dwKeySpec != 2) return S_FALSE;  // before any call to the token
    return TextOutcome(pstrCertInfo, store::GetCertInfoFromKey(dwKeySpec));
  });
}

HRESULT ControlObject::VQGetCertInfoByCID(BSTR strCID, BSTR strPfxPass, BSTR* pstrCertInfo) {
  return Firewall([&]() -> HRESULT {
    if (pstrCertInfo != nullptr) *pstrCertInfo = nullptr;
    // The CID goes on unchanged to the record lookup, which refuses an empty one; the password
    // is not tested for emptiness: an empty password is tried like any other.
    if (EmptyByBytes(strCID)) return S_FALSE;
    return TextOutcome(pstrCertInfo,
                       store::GetCertInfoByCID(ToLocalText(strCID), ToWideSecret(strPfxPass)));
  });
}

// Takes the PFX as text and hands the changed one back as text. Having no iSuccess, it reports
// failures through LastResultCode together with S_FALSE.
HRESULT ControlObject::VQModifyPFXPass(BSTR strPfxCert, BSTR strOldPass, BSTR strNewPass,
                                       BSTR* pstrPfxCert) {
  return Firewall([&]() -> HRESULT {
    if (pstrPfxCert != nullptr) *pstrPfxCert = nullptr;
    if (EmptyByBytes(strPfxCert) || EmptyByBytes(strOldPass) || EmptyByBytes(strNewPass)) {
      resultCode_ = Number(ResultCode::ArgumentEmpty);
      return S_FALSE;
    }
    // The old password goes in twice, as local and as wide text, the new one only as local text.
    // The old and new local secrets have the same type, so the compiler would not catch a swap.
    store::PasswordChange change =
        store::ModifyPFXPass(ToLocalText(strPfxCert), ToLocalSecret(strOldPass),
                             ToWideSecret(strOldPass), ToLocalSecret(strNewPass));
    // The object carries either a status or the new text, so it has to be tested before it is
    // dereferenced.
    if (!change) {
      resultCode_ = Number(change.status());
      return S_FALSE;
    }
    // The result code stays as it was.
    if (pstrPfxCert != nullptr) *pstrPfxCert = ToAutomationString(*change);
    return S_OK;
  });
}

// Works on the record named by the CID, so no PFX text comes back; iSuccess carries the outcome.
HRESULT ControlObject::VQModifyPFXPassByCID(BSTR strCID, BSTR strOldPass, BSTR strNewPass,
                                            INT* iSuccess) {
  return Firewall([&]() -> HRESULT {
    if (iSuccess != nullptr) *iSuccess = Number(ResultCode::Ok);
    if (EmptyByBytes(strCID) || EmptyByBytes(strOldPass) || EmptyByBytes(strNewPass))
      return Outcome(iSuccess, ResultCode::ArgumentEmpty);
    store::PasswordChangeByCID change = store::ModifyPFXPassByCID(
        ToLocalText(strCID), ToLocalSecret(strOldPass), ToWideSecret(strOldPass),
        ToLocalSecret(strNewPass), ToWideSecret(strNewPass));
    // The two numbers are separate: LastResultCode changes only when the store supplies one, and
    // otherwise keeps its earlier value whatever iSuccess says.
    if (change.lastResultCode) resultCode_ = Number(*change.lastResultCode);
    return Outcome(iSuccess, change.iSuccess);
  });
}

}  // namespace vq::control
