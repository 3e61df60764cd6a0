// PFX (PKCS#12) functions of the platform: test, password check, import.
//
// Passwords arrive as UTF-16, as the platform takes them. Every common protection is read:
// RC2-40 and 3DES with SHA-1 MAC (older exports; RC2 needs OpenSSL's legacy provider) and
// AES-256/PBKDF2 with SHA-256 MAC; empty and non-ASCII passwords.
#pragma once

#include <optional>

#include "platform/common/bytes.h"
#include "platform/common/result.h"
#include "platform/common/secret.h"
#include "platform/crypto/certificate.h"

namespace vq::crypto {

// PFXIsPFXBlob: true when the bytes decode as a PKCS#12 structure.
bool PFXIsPFXBlob(ByteSpan blob);

// PFXVerifyPassword (flags 0): true when the password opens the blob (its MAC verifies).
bool PFXVerifyPassword(ByteSpan blob, const SecretU16& password);

// PFXImportCertStore: a new in-memory store holding the blob's certificates in the blob's order;
// the private key is attached, in memory only, to the certificate it belongs to and to no other.
// `exportable` mirrors CRYPT_EXPORTABLE (keys never persist anywhere either way).
std::optional<CertStore> PFXImportCertStore(ByteSpan blob, const SecretU16& password,
                                            bool exportable);

// What PFXOpen found wrong.
enum class PfxStatus {
  Ok,
  NotPfx,         // PFXIsPFXBlob would say false
  WrongPassword,  // PFXVerifyPassword would say false
  Unreadable,     // PFXImportCertStore would fail
};

// PFXOpen: PFXIsPFXBlob, PFXVerifyPassword and PFXImportCertStore of one blob and password in one
// pass, with their answers, for callers that make all three calls in a row: the blob is decoded
// once, its MAC checked once and each certificate decoded once.
Result<CertStore, PfxStatus> PFXOpen(ByteSpan blob, const SecretU16& password, bool exportable);

}  // namespace vq::crypto
