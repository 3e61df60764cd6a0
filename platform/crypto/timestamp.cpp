/*
 * Gets a time-stamp token for a signature in one round trip. BuildRequest hashes the signature and
 * wraps the hash and a random nonce in a request; RequestTimestamp posts it, decodes the answer
 * and compares the token with that same request before it returns the token's DER. The checks run
 * from transport to status to content, so the status returned names the first stage that failed.
 */
#include "platform/crypto/timestamp.h"

#include <openssl/rand.h>
#include <openssl/ts.h>

#include <climits>

#include "platform/crypto/http_post.h"
#include "platform/crypto/library_context.h"
#include "platform/crypto/openssl_handles.h"

namespace vq::crypto {
namespace {

using UniqueTsReq = std::unique_ptr<TS_REQ, OpensslDeleter<TS_REQ_free>>;
using UniqueTsResp = std::unique_ptr<TS_RESP, OpensslDeleter<TS_RESP_free>>;
using UniqueTsImprint = std::unique_ptr<TS_MSG_IMPRINT, OpensslDeleter<TS_MSG_IMPRINT_free>>;
using UniqueTsVerify = std::unique_ptr<TS_VERIFY_CTX, OpensslDeleter<TS_VERIFY_CTX_free>>;
using UniqueAlgor = std::unique_ptr<X509_ALGOR, OpensslDeleter<X509_ALGOR_free>>;
using UniqueInteger = std::unique_ptr<ASN1_INTEGER, OpensslDeleter<ASN1_INTEGER_free>>;

// `der` is what goes over the wire; `req` is kept because the answer is later checked against its
// imprint and nonce.
struct Request {
  Bytes der;
  UniqueTsReq req;
};

std::optional<Request> BuildRequest(DigestAlgorithm digest, ByteSpan signature) {
  if (digest == DigestAlgorithm::Md5) digest = DigestAlgorithm::Sha256;
  UniqueEvpMd md(EVP_MD_fetch(LibraryContext(), std::string(DigestName(digest)).c_str(), nullptr));
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int hashLength = 0;
  // The size limit comes before the hash, so a signature beyond INT_MAX bytes is refused unread.
  if (!md || signature.size() > static_cast<std::size_t>(INT_MAX) ||
      EVP_Digest(signature.data(), signature.size(), hash, &hashLength, md.get(), nullptr) != 1) {
    return std::nullopt;
  }
  UniqueAlgor algor(X509_ALGOR_new());
  UniqueTsImprint imprint(TS_MSG_IMPRINT_new());
  UniqueTsReq req(TS_REQ_new());
  unsigned char nonceBytes[8];
  UniqueBignum nonceNumber;
  UniqueInteger nonce;
  if (!algor || !imprint || !req || RAND_bytes(nonceBytes, sizeof nonceBytes) != 1) {
    return std::nullopt;
  }
  // Clearing the top bit (0xFF becomes 0x7F) also spares the DER form the extra zero byte that
  // would mark the number as positive.
  nonceBytes[0] &= 0x7f;  // a positive INTEGER of at most 64 bits, as authorities expect
  nonceNumber.reset(BN_bin2bn(nonceBytes, sizeof nonceBytes, nullptr));
  if (nonceNumber) nonce.reset(BN_to_ASN1_INTEGER(nonceNumber.get(), nullptr));
  X509_ALGOR_set_md(algor.get(), md.get());
  // The setters copy what they are given, so the imprint must be complete before it goes into the
  // request, and the handles here still free their own objects.
  if (!nonce || TS_MSG_IMPRINT_set_algo(imprint.get(), algor.get()) != 1 ||
      TS_MSG_IMPRINT_set_msg(imprint.get(), hash, static_cast<int>(hashLength)) != 1 ||
      TS_REQ_set_version(req.get(), 1) != 1 ||
      TS_REQ_set_msg_imprint(req.get(), imprint.get()) != 1 ||
      TS_REQ_set_nonce(req.get(), nonce.get()) != 1 || TS_REQ_set_cert_req(req.get(), 1) != 1) {
    return std::nullopt;
  }
  // A null pointer makes OpenSSL allocate the buffer; `owned` frees it once the bytes have been
  // copied out.
  unsigned char* der = nullptr;
  const int length = i2d_TS_REQ(req.get(), &der);
  if (length <= 0) return std::nullopt;
  UniqueOpensslBytes owned(der);
  return Request{Bytes(der, der + length), std::move(req)};
}

}  // namespace

Result<Bytes, TimestampStatus> RequestTimestamp(std::string_view url, DigestAlgorithm digest,
                                                ByteSpan signature, std::chrono::seconds timeout) {
  ErrorMark mark;
  std::optional<Request> request = BuildRequest(digest, signature);
  // Malformed also covers a request that could not be built, in which case nothing was sent.
  if (!request) return TimestampStatus::Malformed;
  auto answer = PostAsn1(url, "application/timestamp-query", request->der,
                         "application/timestamp-reply", timeout);
  if (!answer) {
    return answer.status() == HttpStatus::BadUrl ? TimestampStatus::BadUrl
                                                 : TimestampStatus::NoAnswer;
  }
  // The decoder advances the pointer it is given, hence a separate variable.
  const unsigned char* p = answer->data();
  UniqueTsResp response(d2i_TS_RESP(nullptr, &p, static_cast<long>(answer->size())));
  if (!response) return TimestampStatus::Malformed;
  const ASN1_INTEGER* status = TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(response.get()));
  const long code = ASN1_INTEGER_get(status);
  if (code != TS_STATUS_GRANTED && code != TS_STATUS_GRANTED_WITH_MODS) {
    return TimestampStatus::NotGranted;
  }
  // The token still belongs to `response`, which must live until the token has been encoded below.
  PKCS7* token = TS_RESP_get_token(response.get());
  if (token == nullptr || TS_RESP_get_tst_info(response.get()) == nullptr) {
    return TimestampStatus::Malformed;
  }
  // Version, imprint and nonce against our own request; the signature of the authority is left
  // to whoever decides whom to trust.
  UniqueTsVerify verify(TS_REQ_to_TS_VERIFY_CTX(request->req.get(), nullptr));
  if (!verify) return TimestampStatus::Malformed;
  // Replaces the flags derived from the request, so only these three checks run. Any mismatch, of
  // the version too, is reported as WrongImprint.
  TS_VERIFY_CTX_set_flags(verify.get(), TS_VFY_VERSION | TS_VFY_IMPRINT | TS_VFY_NONCE);
  if (TS_RESP_verify_response(verify.get(), response.get()) != 1) {
    return TimestampStatus::WrongImprint;
  }
  unsigned char* der = nullptr;
  const int length = i2d_PKCS7(token, &der);
  if (length <= 0) return TimestampStatus::Malformed;
  UniqueOpensslBytes owned(der);
  return Bytes(der, der + length);
}

}  // namespace vq::crypto
