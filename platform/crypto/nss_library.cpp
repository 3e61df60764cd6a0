#include "platform/crypto/nss_library.h"

#include <memory>

#include "platform/dynlib/dynlib.h"

namespace vq::crypto {
namespace {

std::unique_ptr<NssLibrary> Load() {
  // Deliberately never released, not even when the module unloads (see the header): the
  // handles are never destroyed.
  static const auto& nss = *new dynlib::LibraryHandle(dynlib::LoadLibrary("libnss3.so"));
  static const auto& util = *new dynlib::LibraryHandle(dynlib::LoadLibrary("libnssutil3.so"));
  if (!nss || !util) return nullptr;
  auto lib = std::make_unique<NssLibrary>();
  bool complete = true;
  auto find = [&complete](const dynlib::LibraryHandle& from, auto& function, const char* name) {
    function = dynlib::GetProcAddressAs<std::remove_reference_t<decltype(function)>>(from, name);
    complete = complete && function != nullptr;
  };
  find(nss, lib->NSS_InitContext, "NSS_InitContext");
  find(nss, lib->NSS_ShutdownContext, "NSS_ShutdownContext");
  find(nss, lib->SECMOD_OpenUserDB, "SECMOD_OpenUserDB");
  find(nss, lib->SECMOD_CloseUserDB, "SECMOD_CloseUserDB");
  find(nss, lib->PK11_FreeSlot, "PK11_FreeSlot");
  find(nss, lib->PK11_IsPresent, "PK11_IsPresent");
  find(nss, lib->PK11_NeedLogin, "PK11_NeedLogin");
  find(nss, lib->PK11_IsLoggedIn, "PK11_IsLoggedIn");
  find(nss, lib->PK11_CheckUserPassword, "PK11_CheckUserPassword");
  find(nss, lib->PK11_ListCertsInSlot, "PK11_ListCertsInSlot");
  find(nss, lib->PK11_FindPrivateKeyFromCert, "PK11_FindPrivateKeyFromCert");
  find(nss, lib->PK11_SignatureLen, "PK11_SignatureLen");
  find(nss, lib->PK11_SignWithMechanism, "PK11_SignWithMechanism");
  find(nss, lib->CERT_DestroyCertificate, "CERT_DestroyCertificate");
  find(nss, lib->CERT_DestroyCertList, "CERT_DestroyCertList");
  find(nss, lib->CERT_DupCertificate, "CERT_DupCertificate");
  find(nss, lib->SECKEY_DestroyPrivateKey, "SECKEY_DestroyPrivateKey");
  find(util, lib->PORT_Free, "PORT_Free_Util");  // PORT_Free is a macro naming this one
  find(util, lib->NSSUTIL_Quote, "NSSUTIL_Quote");
  if (!complete) return nullptr;
  return lib;
}

}  // namespace

const NssLibrary* Nss() {
  // Never destroyed either: the store's closers may still call through it while the module's
  // other objects are destroyed.
  static const NssLibrary* const library = Load().release();
  return library;
}

}  // namespace vq::crypto
