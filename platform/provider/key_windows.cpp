// provider::Key on Windows: CryptGetKeyParam, CryptSetKeyParam, CryptExportKey and CryptSignHash
// on the key handle of the token's provider.
#include "platform/provider/key.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/provider/constants.h"
#include "platform/provider/crypt_error_windows.h"
#include "platform/provider/key_state_windows.h"

namespace vq::provider {
namespace {

// The DigestInfo prefixes (DER of the algorithm and the digest's OCTET STRING header) of the
// digests a provider signs, each with the hash algorithm the provider names it by.
struct DigestPrefix {
  ALG_ID algorithm;
  std::vector<std::uint8_t> prefix;
  // Bytes of bare digest that follow the prefix. The two lengths together fix the size of the
  // whole DigestInfo, for SHA-1 15 + 20 = 35.
  std::size_t digestLength;
};

const std::vector<DigestPrefix>& DigestPrefixes() {
  static const std::vector<DigestPrefix> kPrefixes = {
      {CALG_MD5,
       {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05,
        0x00, 0x04, 0x10},
       16},
      {CALG_SHA1,
       {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14},
       20},
      {CALG_SHA_256,
       {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01,
        0x05, 0x00, 0x04, 0x20},
       32},
  };
  return kPrefixes;
}

// The CryptoAPI way of answering a buffer: the size for no buffer, MoreData for a short one.
Status Answer(BOOL ok, DWORD size, std::size_t& length) {
  if (!ok) {
    Status st = detail::StatusOfLastError();
    // A short buffer still reports the size needed, so the caller can allocate and ask again. Any
    // other failure leaves length as it was.
    if (st == Status::MoreData) length = size;
    return st;
  }
  length = size;
  return Status::Ok;
}

// Clamps instead of cutting to 32 bits: 0x100000005 would otherwise become 5 and make a huge
// buffer look too short.
DWORD Room(std::size_t length) {
  return static_cast<DWORD>(length > 0xFFFFFFFFu ? 0xFFFFFFFFu : length);
}

}  // namespace

Key::Key(std::shared_ptr<detail::KeyState> state) : state_(std::move(state)) {}
Key::Key(Key&&) noexcept = default;
// The source of a move gives up its state, and the methods below dereference state_ unchecked, so
// a moved-from Key may only be assigned to or destroyed.
Key& Key::operator=(Key&&) noexcept = default;
Key::~Key() = default;

std::uint32_t Key::keySpec() const {
  return state_->keySpec;
}

Status Key::getParam(std::uint32_t param, std::uint8_t* data, std::size_t& length,
                     std::uint32_t flags) const {
  // Without a buffer the size goes in as 0 whatever length holds, since the caller is then only
  // asking how much room is needed.
  DWORD size = data == nullptr ? 0 : Room(length);
  return Answer(CryptGetKeyParam(state_->key, param, data, &size, flags), size, length);
}

Status Key::setParam(std::uint32_t param, ByteSpan data, std::uint32_t flags) {
  // CryptSetKeyParam gets a pointer and no length, so an empty span has to be refused before the
  // call.
  if (data.empty()) return Status::BadData;
  if (!CryptSetKeyParam(state_->key, param, data.data(), flags)) return detail::StatusOfLastError();
  return Status::Ok;
}

Status Key::exportKey(std::uint8_t blobType, std::uint8_t* data, std::size_t& length) const {
  DWORD size = data == nullptr ? 0 : Room(length);
  return Answer(CryptExportKey(state_->key, 0, blobType, 0, data, &size), size, length);
}

// CryptSignHash signs a hash object, not ready-made bytes. The DigestInfo is therefore reduced to
// its bare digest, which is set as the value of a new hash of the matching algorithm. Read
// signature only after Ok.
Status Key::signDigestInfo(ByteSpan digestInfo, Bytes& signature) const {
  const DigestPrefix* match = nullptr;
  for (const DigestPrefix& p : DigestPrefixes()) {
    // Comparing lengths first keeps std::equal from reading past a short input. The totals differ
    // (34, 35 and 51 bytes), so at most one entry can match.
    if (digestInfo.size() == p.prefix.size() + p.digestLength &&
        std::equal(p.prefix.begin(), p.prefix.end(), digestInfo.begin()))
      match = &p;
  }
  if (match == nullptr) return Status::BadAlgorithm;
  HCRYPTHASH hash = 0;
  if (!CryptCreateHash(state_->context->provider, match->algorithm, 0, 0, &hash))
    return detail::StatusOfLastError();
  Status st = Status::Ok;
  DWORD size = 0;
  // HP_HASHVAL also takes no length; the match above has already fixed the digest's size. The
  // signing call without a buffer only fetches the signature size.
  if (!CryptSetHashParam(hash, HP_HASHVAL, digestInfo.data() + match->prefix.size(), 0) ||
      !CryptSignHashA(hash, state_->keySpec, nullptr, 0, nullptr, &size)) {
    st = detail::StatusOfLastError();
  } else {
    signature.assign(size, 0);
    if (!CryptSignHashA(hash, state_->keySpec, nullptr, 0, signature.data(), &size)) {
      st = detail::StatusOfLastError();
    } else {
      // The provider writes the signature least significant byte first.
      signature.resize(size);
      std::reverse(signature.begin(), signature.end());
    }
  }
  // Success and failure both pass here once the hash exists, so it is released on either path.
  CryptDestroyHash(hash);
  return st;
}

// Imports the certificate's public key into the key's own provider and exports both keys as
// PUBLICKEYBLOB, so that two blobs of the same form are compared. A certificate that cannot be
// parsed or imported counts as no match.
bool Key::matchesCertificate(ByteSpan certificateDer) const {
  PCCERT_CONTEXT cert = CertCreateCertificateContext(
      X509_ASN_ENCODING, certificateDer.data(), static_cast<DWORD>(certificateDer.size()));
  if (cert == nullptr) return false;
  bool same = false;
  HCRYPTKEY other = 0;
  if (CryptImportPublicKeyInfo(state_->context->provider, X509_ASN_ENCODING,
                               &cert->pCertInfo->SubjectPublicKeyInfo, &other)) {
    auto exported = [](HCRYPTKEY k) {
      DWORD size = 0;
      std::vector<BYTE> blob;
      if (CryptExportKey(k, 0, PUBLICKEYBLOB, 0, nullptr, &size)) {
        blob.resize(size);
        // An empty blob stands for a failed export.
        if (!CryptExportKey(k, 0, PUBLICKEYBLOB, 0, blob.data(), &size)) blob.clear();
      }
      return blob;
    };
    std::vector<BYTE> mine = exported(state_->key), theirs = exported(other);
    // The key algorithm (signature or exchange) is no part of the public key.
    if (mine.size() == theirs.size() && mine.size() > kBlobHeaderSize) {
      same = std::equal(mine.begin() + 8, mine.end(), theirs.begin() + 8) &&
             std::equal(mine.begin(), mine.begin() + 4, theirs.begin());
    }
    CryptDestroyKey(other);
  }
  CertFreeCertificateContext(cert);
  return same;
}

}  // namespace vq::provider
