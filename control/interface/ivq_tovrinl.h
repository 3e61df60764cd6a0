// IVQ_TovrinL: the dual automation interface of the control, in function-table order.
//
// Every member answers S_OK or S_FALSE (never an error status) and gives its result through its
// last parameter; outcomes are read from LastResultCode or from the iSuccess output. Strings are
// automation strings (BSTR); a null string means the empty string. The caller owns the strings it
// gets back and frees them with SysFreeString.
#pragma once

#include "platform/automation/com_types.h"

// The declaration order is a binary contract: the seven entries of IDispatch come first, so the
// member numbered n sits in slot n + 6, and VQGetVersion (27) in slot 33. The trailing numbers are
// the dispatch ids in the member table. A member inserted or moved here shifts the slots behind it
// and breaks clients bound to the function table.
struct IVQ_TovrinL : IDispatch {
  virtual HRESULT get_LastResultCode(SHORT* pVal) = 0;  // 1
  // A refused Type is not always visible in the status: Type 3 here answers S_FALSE, while Type 5
  // in VQPFXSignData_Ex answers S_OK. Both leave LastResultCode at -1.
  virtual HRESULT VQCSPInternalSignData(INT Type, BSTR RandomData, BSTR UserName,
                                        BSTR* OutputData) = 0;  // 2
  // The name is process-wide. A null, empty or overlong one (100 characters; 99 fit) answers
  // S_FALSE and keeps the previous name.
  virtual HRESULT put_VQ_ContainerName(BSTR newVal) = 0;        // 3
  // An empty string is accepted here and empties the process-wide name; null answers S_OK and
  // leaves the default in place.
  virtual HRESULT put_VQ_CSPNAME(BSTR newVal) = 0;              // 4
  virtual HRESULT VQPFXSignData(BSTR InputData, BSTR PFXpath, BSTR pass,
                                BSTR* OutputData) = 0;  // 5
  virtual HRESULT VQPFXSignData_Ex(INT Type, BSTR RandomData, BSTR UserName, BSTR PFXpath,
                                   BSTR pass, BSTR* OutputData) = 0;          // 6
  virtual HRESULT VQ_PfxOfIESignData(BSTR RandomData, BSTR* OutputData) = 0;  // 7
  virtual HRESULT VQCIDSignData(BSTR InputData, BSTR strCID, BSTR pass,
                                BSTR* OutputData) = 0;                                   // 8
  virtual HRESULT VQKEYSignData(BSTR InputData, BSTR strKeyPass, BSTR* OutputData) = 0;  // 9
  virtual HRESULT VQImportPFX(BSTR strPfxCert, BSTR strPass, BSTR strKeyPass,
                              INT* iSuccess) = 0;                                        // 10
  virtual HRESULT VQReadKeySerial(BSTR* pstrSerial) = 0;                                 // 11
  virtual HRESULT VQModifyKeyPass(BSTR strOldPass, BSTR strNewPass, INT* iSuccess) = 0;  // 12
  virtual HRESULT VQReadSeal(BSTR* pstrSeal) = 0;                                        // 13
  virtual HRESULT VQWriteSeal(BSTR strSeal, BSTR strKeyPass, INT* iSuccess) = 0;         // 14
  virtual HRESULT VQGenAndExportKey(BSTR strContName, BSTR strKeyPass, UINT dwType,
                                    BSTR* pstrPubKey) = 0;  // 15
  virtual HRESULT VQImportX509Cert(BSTR strCert, BSTR strKeyPass, UINT dwType,
                                   INT* iSuccess) = 0;                                       // 16
  virtual HRESULT VQImportPFXToReg(BSTR strPfxCert, BSTR strPass, INT* iSuccess) = 0;        // 17
  virtual HRESULT VQGetPFXByCID(BSTR strCID, BSTR* pstrPfxCert) = 0;                         // 18
  virtual HRESULT VQGetAllCID(BSTR* pstrCIDs) = 0;                                           // 19
  // A dwKeySpec of 7 is refused with S_FALSE, yet LastResultCode stays 0.
  virtual HRESULT VQGetCertInfoFromKey(UINT dwKeySpec, BSTR* pstrCertInfo) = 0;              // 20
  virtual HRESULT VQGetCertInfoByCID(BSTR strCID, BSTR strPfxPass, BSTR* pstrCertInfo) = 0;  // 21
  virtual HRESULT VQModifyPFXPass(BSTR strPfxCert, BSTR strOldPass, BSTR strNewPass,
                                  BSTR* pstrPfxCert) = 0;  // 22
  virtual HRESULT VQModifyPFXPassByCID(BSTR strCID, BSTR strOldPass, BSTR strNewPass,
                                       INT* iSuccess) = 0;                              // 23
  virtual HRESULT VQImportSealToReg(BSTR strCID, BSTR strSealData, INT* iSuccess) = 0;  // 24
  virtual HRESULT VQGetSealByCID(BSTR strCID, BSTR* pstrSeal) = 0;                      // 25
  virtual HRESULT VQDeleteRegKeyByCID(BSTR strCID, INT* iSuccess) = 0;                  // 26
  virtual HRESULT VQGetVersion(BSTR* Version) = 0;                                      // 27
  virtual HRESULT VQFormatKey(INT* iSuccess) = 0;                                       // 28

 protected:
  // Protected, so no client can delete through the interface; lifetime goes through Release. It is
  // not virtual because a virtual destructor would add entries to the function table.
  ~IVQ_TovrinL() = default;
};
