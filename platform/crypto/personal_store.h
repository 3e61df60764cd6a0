// System certificate stores: the current user's personal store "MY", which on Linux is the
// user's NSS database, the store that Linux browsers keep (setting `personal_store.nssdb`,
// default "sql:$HOME/.pki/nssdb").
//
// The database is opened read-only for the life of a SystemStore and of every certificate found
// in it; nothing is written to it. NSS is shared with whatever else in the process uses it: the
// store joins through an NSS init context of its own and opens the database as an additional
// token, so another user's NSS setup, databases and shutdown are left alone. All NSS work of the
// stores runs under one process-wide lock, since opening and closing databases while others are
// listed is not safe in NSS.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/crypto/certificate.h"

namespace vq::crypto {

inline constexpr std::uint32_t CERT_STORE_PROV_SYSTEM_W = 10;
inline constexpr std::uint32_t CERT_SYSTEM_STORE_CURRENT_USER = 0x10000;
inline constexpr std::uint32_t CERT_CLOSE_STORE_CHECK_FLAG = 2;
inline constexpr std::uint32_t X509_ASN_ENCODING = 0x00000001;
inline constexpr std::uint32_t PKCS_7_ASN_ENCODING = 0x00010000;
inline constexpr std::uint32_t CERT_FIND_ISSUER_STR_W = 0x80004;

class SystemStore {
 public:
  // CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, flags, name). Only CERT_SYSTEM_STORE_CURRENT_USER
  // and "MY" (any letter case) name a store here. Nothing when the database is missing or cannot
  // be opened.
  static std::optional<SystemStore> Open(std::uint32_t flags, std::u16string_view name);

  // CertFindCertificateInStore(store, encodingType, 0, findType, findPara, no previous): the
  // first certificate in the store's order (the order in which the database lists them, which is
  // the order they were added) that matches. Only CERT_FIND_ISSUER_STR_W is served: the issuer
  // in the simple-name form (Certificate::IssuerSimpleNameString) contains `findPara`, letter case
  // aside. The certificate signs with the database's private key for it, through NSS; the
  // database's password, if it has one, is asked through the dialog seam when the key is used.
  std::optional<Certificate> FindCertificate(std::uint32_t encodingType, std::uint32_t findType,
                                             std::u16string_view findPara) const;

  // CertCloseStore is the destructor. Certificates found keep the database open until they go.
  struct Database;

 private:
  explicit SystemStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}
  std::shared_ptr<Database> db_;
};

// Whether `text` holds `part`, letter case aside (Unicode simple case folding of code points).
bool ContainsIgnoringCase(std::u16string_view text, std::u16string_view part);

}  // namespace vq::crypto
