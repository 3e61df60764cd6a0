// The PKCS#12 wrappers over the algorithm library (libcrypto, loaded at run time from setting
// `alglib.file`), and the binding of their entry-point table.
//
// LoadPKCS12Table binds the table when the module is loaded and FreePKCS12Table releases it when
// the module unloads. The module works without the library: every wrapper then fails the way it
// fails for the library's own failure (ParsePKCS12 false, CreatePKCS12 no object, EncodePKCS12 and
// EncodeX509 EncodeStatus::Failed), and so does a wrapper whose entry the library lacks.
//
// The wrappers hand out library objects as owning handles: each is released through the library's
// own free function, looked up from the library that made it, and keeps that library loaded while
// it lives. Objects made by one library file are only ever passed back to that same library.
#pragma once

#include <cstddef>
#include <memory>

#include "alglib/library_types.h"
#include "platform/common/bytes.h"
#include "platform/common/secret.h"

namespace vq::alglib {

struct Pkcs12Table;

// Releases one library object through its library's free function.
template <typename Object>
struct LibraryRelease {
  std::shared_ptr<const Pkcs12Table> table;
  void operator()(Object* object) const;
};
template <>
void LibraryRelease<lib::EVP_PKEY>::operator()(lib::EVP_PKEY*) const;
template <>
void LibraryRelease<lib::X509>::operator()(lib::X509*) const;
template <>
void LibraryRelease<lib::PKCS12>::operator()(lib::PKCS12*) const;
template <>
void LibraryRelease<unsigned char>::operator()(unsigned char*) const;

// An owned library object. Empty, it holds no reference to any library.
template <typename Object>
class LibraryObject {
 public:
  LibraryObject() = default;
  // Takes ownership of `object`, made by the library of `table`.
  LibraryObject(Object* object, std::shared_ptr<const Pkcs12Table> table)
      : object_(object, LibraryRelease<Object>{object ? std::move(table) : nullptr}) {}

  Object* get() const { return object_.get(); }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() { object_ = Owner(); }  // a new owner: the old deleter's reference goes too
  // The table of the library that made the object; null when empty.
  const std::shared_ptr<const Pkcs12Table>& table() const { return object_.get_deleter().table; }

 private:
  using Owner = std::unique_ptr<Object, LibraryRelease<Object>>;
  Owner object_;
};

using PrivateKeyObject = LibraryObject<lib::EVP_PKEY>;
using CertificateObject = LibraryObject<lib::X509>;
using ContainerObject = LibraryObject<lib::PKCS12>;

// DER bytes that the library allocated (released with its OPENSSL_free).
class LibraryBytes {
 public:
  ByteSpan bytes() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void reset() {
    data_.reset();
    size_ = 0;
  }

 private:
  LibraryObject<unsigned char> data_;
  std::size_t size_ = 0;
  friend struct LibraryBytesAccess;
};

// LoadPKCS12Table: loads the library file and binds the table; true when the file was loaded
// (missing entries stay unbound and fail only the wrappers that need them). Binding again
// replaces the table.
bool LoadPKCS12Table();
// FreePKCS12Table: releases the table; every wrapper fails until it is bound again.
void FreePKCS12Table();

// ParsePKCS12: decodes the DER container and takes out its private key and the certificate that
// belongs to that key; further certificates of the container are discarded, and the certificate
// carries none of its bag's attributes (friendly name, local key id). `password` is local
// code-page text. True only when both key and certificate came out; the outputs are
// emptied first and stay empty on failure.
bool ParsePKCS12(ByteSpan der, const SecretString& password, CertificateObject& certificate,
                 PrivateKeyObject& key);

// CreatePKCS12: a new container holding just `key` and `certificate` (no friendly name, no
// further certificates) under `password` (local code-page text), protected as setting
// `alglib.pfx_profile` says: by default the library's own defaults, which OpenSSL 3 makes
// AES-256-CBC with PBKDF2/HMAC-SHA-256 for key and certificates and a SHA-256 MAC, all with 2048
// iterations; "legacy" gives 3DES with a SHA-1 MAC for older readers. Empty on failure.
ContainerObject CreatePKCS12(const SecretString& password, const PrivateKeyObject& key,
                             const CertificateObject& certificate);

// What an encoding wrapper answers. The library's own answer is a length, negative (EncodePKCS12)
// or 0 (EncodeX509) on failure; here Ok means `out` holds the DER, whose length is out.size().
enum class [[nodiscard]] EncodeStatus { Ok, Failed };

// EncodePKCS12: the container's DER encoding into `out` (emptied first, and empty on failure).
EncodeStatus EncodePKCS12(const ContainerObject& container, LibraryBytes& out);

// FreePKCS12: releases the container.
void FreePKCS12(ContainerObject container);

// EncodeX509: the certificate's DER encoding into `out` (emptied first); Failed, with `out` empty,
// when the certificate is empty or cannot be encoded.
EncodeStatus EncodeX509(LibraryBytes& out, const CertificateObject& certificate);

}  // namespace vq::alglib
