// VQ_TovrinL: the control object. One result code per object; everything else a member touches
// is opened and released within the call.
#pragma once

#include <atomic>

#include "control/interface/ivq_tovrinl.h"

namespace vq::control {

class ControlObject final : public IVQ_TovrinL {
 public:
  // A new object with one reference, counted in the module's live-object count.
  static ControlObject* Create();
  // A new object aggregated by `outer`: its IUnknown methods delegate to the outer object, and
  // the returned inner IUnknown (one reference) controls its life.
  static IUnknown* CreateAggregated(IUnknown* outer);

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IDispatch
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;

  // IVQ_TovrinL
  HRESULT get_LastResultCode(SHORT* pVal) override;
  HRESULT VQCSPInternalSignData(INT Type, BSTR RandomData, BSTR UserName,
                                BSTR* OutputData) override;
  HRESULT put_VQ_ContainerName(BSTR newVal) override;
  HRESULT put_VQ_CSPNAME(BSTR newVal) override;
  HRESULT VQPFXSignData(BSTR InputData, BSTR PFXpath, BSTR pass, BSTR* OutputData) override;
  HRESULT VQPFXSignData_Ex(INT Type, BSTR RandomData, BSTR UserName, BSTR PFXpath, BSTR pass,
                           BSTR* OutputData) override;
  HRESULT VQ_PfxOfIESignData(BSTR RandomData, BSTR* OutputData) override;
  HRESULT VQCIDSignData(BSTR InputData, BSTR strCID, BSTR pass, BSTR* OutputData) override;
  HRESULT VQKEYSignData(BSTR InputData, BSTR strKeyPass, BSTR* OutputData) override;
  HRESULT VQImportPFX(BSTR strPfxCert, BSTR strPass, BSTR strKeyPass, INT* iSuccess) override;
  HRESULT VQReadKeySerial(BSTR* pstrSerial) override;
  HRESULT VQModifyKeyPass(BSTR strOldPass, BSTR strNewPass, INT* iSuccess) override;
  HRESULT VQReadSeal(BSTR* pstrSeal) override;
  HRESULT VQWriteSeal(BSTR strSeal, BSTR strKeyPass, INT* iSuccess) override;
  HRESULT VQGenAndExportKey(BSTR strContName, BSTR strKeyPass, UINT dwType,
                            BSTR* pstrPubKey) override;
  HRESULT VQImportX509Cert(BSTR strCert, BSTR strKeyPass, UINT dwType, INT* iSuccess) override;
  HRESULT VQImportPFXToReg(BSTR strPfxCert, BSTR strPass, INT* iSuccess) override;
  HRESULT VQGetPFXByCID(BSTR strCID, BSTR* pstrPfxCert) override;
  HRESULT VQGetAllCID(BSTR* pstrCIDs) override;
  HRESULT VQGetCertInfoFromKey(UINT dwKeySpec, BSTR* pstrCertInfo) override;
  HRESULT VQGetCertInfoByCID(BSTR strCID, BSTR strPfxPass, BSTR* pstrCertInfo) override;
  HRESULT VQModifyPFXPass(BSTR strPfxCert, BSTR strOldPass, BSTR strNewPass,
                          BSTR* pstrPfxCert) override;
  HRESULT VQModifyPFXPassByCID(BSTR strCID, BSTR strOldPass, BSTR strNewPass,
                               INT* iSuccess) override;
  HRESULT VQImportSealToReg(BSTR strCID, BSTR strSealData, INT* iSuccess) override;
  HRESULT VQGetSealByCID(BSTR strCID, BSTR* pstrSeal) override;
  HRESULT VQDeleteRegKeyByCID(BSTR strCID, INT* iSuccess) override;
  HRESULT VQGetVersion(BSTR* Version) override;
  HRESULT VQFormatKey(INT* iSuccess) override;

 private:
  ControlObject();
  ~ControlObject();

  // The non-delegating IUnknown of an aggregated object.
  struct InnerUnknown final : IUnknown {
    ControlObject* self;
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
  };
  HRESULT InnerQueryInterface(REFIID riid, void** object);
  ULONG InnerAddRef();
  ULONG InnerRelease();

  IUnknown* outer_ = nullptr;
  InnerUnknown inner_;
  std::atomic<ULONG> references_{1};
  // The result code; members of one object run on its apartment's thread, but the property is
  // read atomically so that a stray cross-thread read is never torn.
  std::atomic<int> resultCode_{0};
};

// Runs a member body as an exception firewall: nothing escapes across the binary interface.
template <typename Body>
HRESULT Firewall(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace vq::control
