// NssLibrary: NSS, loaded on first use. Only the personal store needs NSS, and most processes
// that load the module never open it, so NSS's libraries are not linked: they are loaded (once,
// for the life of the process: NSS cannot be unloaded safely) when a store is first opened.
// A process that already uses NSS shares the one copy the loader holds.
#pragma once

#include <cert.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
extern "C" {
#include <utilpars.h>  // declared without C linkage of its own
}

namespace vq::crypto {

// The NSS functions the personal store calls, by their NSS names (PORT_Free is NSS's macro for
// PORT_Free_Util, here as in NSS's headers).
struct NssLibrary {
  decltype(&::NSS_InitContext) NSS_InitContext = nullptr;
  decltype(&::NSS_ShutdownContext) NSS_ShutdownContext = nullptr;
  decltype(&::SECMOD_OpenUserDB) SECMOD_OpenUserDB = nullptr;
  decltype(&::SECMOD_CloseUserDB) SECMOD_CloseUserDB = nullptr;
  decltype(&::PK11_FreeSlot) PK11_FreeSlot = nullptr;
  decltype(&::PK11_IsPresent) PK11_IsPresent = nullptr;
  decltype(&::PK11_NeedLogin) PK11_NeedLogin = nullptr;
  decltype(&::PK11_IsLoggedIn) PK11_IsLoggedIn = nullptr;
  decltype(&::PK11_CheckUserPassword) PK11_CheckUserPassword = nullptr;
  decltype(&::PK11_ListCertsInSlot) PK11_ListCertsInSlot = nullptr;
  decltype(&::PK11_FindPrivateKeyFromCert) PK11_FindPrivateKeyFromCert = nullptr;
  decltype(&::PK11_SignatureLen) PK11_SignatureLen = nullptr;
  decltype(&::PK11_SignWithMechanism) PK11_SignWithMechanism = nullptr;
  decltype(&::CERT_DestroyCertificate) CERT_DestroyCertificate = nullptr;
  decltype(&::CERT_DestroyCertList) CERT_DestroyCertList = nullptr;
  decltype(&::CERT_DupCertificate) CERT_DupCertificate = nullptr;
  decltype(&::SECKEY_DestroyPrivateKey) SECKEY_DestroyPrivateKey = nullptr;
  decltype(&::PORT_Free) PORT_Free = nullptr;
  decltype(&::NSSUTIL_Quote) NSSUTIL_Quote = nullptr;
};

// The library with every function found; null when NSS is not installed or lacks one of them
// (the personal store then cannot be opened). Loaded on the first call; thread-safe.
const NssLibrary* Nss();

}  // namespace vq::crypto
