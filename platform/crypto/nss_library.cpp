#include "platform/crypto/nss_library.h"

#include <memory>

#include "platform/dynlib/symbol_binder.h"

namespace vq::crypto {
namespace {

std::unique_ptr<NssLibrary> Load() {
  // Deliberately never released, not even when the module unloads (see the header): the
  // handles are never destroyed.
  static const auto& nss = dynlib::LoadLibraryForever("libnss3.so");
  static const auto& util = dynlib::LoadLibraryForever("libnssutil3.so");
  if (!nss || !util) return nullptr;
  auto lib = std::make_unique<NssLibrary>();
  dynlib::SymbolBinder bind(nss);
  bind.Bind(lib->NSS_InitContext, "NSS_InitContext");
  bind.Bind(lib->NSS_ShutdownContext, "NSS_ShutdownContext");
  bind.Bind(lib->SECMOD_OpenUserDB, "SECMOD_OpenUserDB");
  bind.Bind(lib->SECMOD_CloseUserDB, "SECMOD_CloseUserDB");
  bind.Bind(lib->PK11_FreeSlot, "PK11_FreeSlot");
  bind.Bind(lib->PK11_IsPresent, "PK11_IsPresent");
  bind.Bind(lib->PK11_NeedLogin, "PK11_NeedLogin");
  bind.Bind(lib->PK11_IsLoggedIn, "PK11_IsLoggedIn");
  bind.Bind(lib->PK11_CheckUserPassword, "PK11_CheckUserPassword");
  bind.Bind(lib->PK11_ListCertsInSlot, "PK11_ListCertsInSlot");
  bind.Bind(lib->PK11_FindPrivateKeyFromCert, "PK11_FindPrivateKeyFromCert");
  bind.Bind(lib->PK11_SignatureLen, "PK11_SignatureLen");
  bind.Bind(lib->PK11_SignWithMechanism, "PK11_SignWithMechanism");
  bind.Bind(lib->CERT_DestroyCertificate, "CERT_DestroyCertificate");
  bind.Bind(lib->CERT_DestroyCertList, "CERT_DestroyCertList");
  bind.Bind(lib->CERT_DupCertificate, "CERT_DupCertificate");
  bind.Bind(lib->SECKEY_DestroyPrivateKey, "SECKEY_DestroyPrivateKey");
  bind.From(util);
  bind.Bind(lib->PORT_Free, "PORT_Free_Util");  // PORT_Free is a macro naming this one
  bind.Bind(lib->NSSUTIL_Quote, "NSSUTIL_Quote");
  if (!bind.complete()) return nullptr;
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
