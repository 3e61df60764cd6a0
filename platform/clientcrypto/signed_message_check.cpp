/*
 * Judges a PKCS#7 signed message and reads certificates, using OpenSSL alone. CheckSignedMessage
 * decodes the message, reads the single signer's attributes, checks a time-stamp token if one is
 * present, finds the signer's certificate, verifies the signature and last, if trusted
 * certificates were given, the chain. Each stage fills its part of the result, so an early return
 * still tells what was learned before it. The helpers turn OpenSSL's names, times and errors into
 * text, and the error queue is emptied after failures so that messages do not carry over.
 */
#include "platform/clientcrypto/signed_message_check.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <ctime>

#include "platform/clientcrypto/openssl_ptr.h"
#include "platform/common/result.h"

namespace vq::clientcrypto {
namespace {

// Frees the stack but not its certificates: PKCS7_get0_signers returns borrowed ones that belong
// to the message, so freeing them too would be a double free.
struct X509StackFree {
  void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};
using SignerStack = std::unique_ptr<STACK_OF(X509), X509StackFree>;

std::string OpensslError() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// The RFC 2253 form prints the entries in reverse: a name stored as O, CN comes out as
// "CN=...,O=...". Removing ESC_MSB keeps non-ASCII letters as UTF-8 instead of backslash escapes.
std::string NameLine(const X509_NAME* name) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  return BioText(bio.get());
}

// Takes the first entry of that kind and converts it to UTF-8 from whatever string type the
// certificate uses. An absent or unconvertible entry gives an empty string, which Summarise takes
// as the cue to try the next kind.
std::string NameEntry(const X509_NAME* name, int nid) {
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, value);
  if (n < 0) return {};
  std::string out(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
  OPENSSL_free(utf8);
  return out;
}

std::string TimeText(const ASN1_TIME* t) {
  std::tm tm{};
  // The null test matters: ASN1_TIME_to_tm given null yields the current time, which would then be
  // shown as the certificate's.
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return {};
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

CertificateSummary Summarise(X509* cert) {
  CertificateSummary s;
  const X509_NAME* subject = X509_get_subject_name(cert);
  s.subject = NameLine(subject);
  s.issuer = NameLine(X509_get_issuer_name(cert));
  // The first kind with a nonempty value wins, so a subject with only O and an e-mail address is
  // shown by its O.
  for (int nid :
       {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    s.displayName = NameEntry(subject, nid);
    if (!s.displayName.empty()) break;
  }
  if (BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr)) {
    char* hex = BN_bn2hex(bn);
    s.serialHex = hex;
    OPENSSL_free(hex);
    BN_free(bn);
  }
  s.notBefore = TimeText(X509_get0_notBefore(cert));
  s.notAfter = TimeText(X509_get0_notAfter(cert));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  // Each byte becomes two hex digits, high half first, with a colon between bytes: 0x3F, 0xA0
  // gives "3F:A0".
  if (X509_digest(cert, EVP_sha256(), md, &mdLen) == 1) {
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < mdLen; ++i) {
      if (i > 0) s.sha256 += ':';
      s.sha256 += kHex[md[i] >> 4];
      s.sha256 += kHex[md[i] & 15];
    }
  }
  BioPtr pem(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(pem.get(), cert);
  s.pem = BioText(pem.get());
  return s;
}

// Checks the signer's certificate against the trusted certificates, with the message's other
// certificates as intermediates. The purpose is left open: the component's certificates carry
// whatever usage their issuer gave them.
Result<void, ErrorText> CheckChain(X509* signer, STACK_OF(X509) * intermediates,
                                   const std::string& trustedPem) {
  StorePtr store(X509_STORE_new());
  BioPtr bio(BIO_new_mem_buf(trustedPem.data(), static_cast<int>(trustedPem.size())));
  int added = 0;
  // Reads one certificate after another until no further one can be read. The store keeps its own
  // reference, so ca may be released on each turn.
  while (X509Ptr ca{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) {
    if (X509_STORE_add_cert(store.get(), ca.get()) == 1) ++added;
  }
  // The read that ends the loop always leaves an error behind, which would otherwise be reported
  // by OpensslError below.
  ERR_clear_error();
  if (added == 0) return ErrorText("no certificate in the trusted file");
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), signer, intermediates) != 1)
    return ErrorText(OpensslError());
  // The reason for a failed chain is kept in the context, not in the error queue.
  if (X509_verify_cert(ctx.get()) != 1)
    return ErrorText(X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())));
  return {};
}

std::string GeneralNameText(const GENERAL_NAME* name) {
  if (name == nullptr) return {};
  // GENERAL_NAME_print would put a type label before a directory name and format it differently
  // from the other names here.
  if (name->type == GEN_DIRNAME) return NameLine(name->d.directoryName);
  BioPtr bio(BIO_new(BIO_s_mem()));
  GENERAL_NAME_print(bio.get(), const_cast<GENERAL_NAME*>(name));
  return BioText(bio.get());
}

// The token's genTime, TSA name, its own signature (against the certificate it carries; whom to
// trust for time is the reader's call) and its imprint against the signer's signature value.
TimestampCheck CheckTimestamp(const ASN1_STRING* tokenDer, const ASN1_OCTET_STRING* signature) {
  TimestampCheck t;
  const unsigned char* p = tokenDer->data;
  Pkcs7Ptr token(d2i_PKCS7(nullptr, &p, tokenDer->length));
  std::unique_ptr<TS_TST_INFO, decltype(&TS_TST_INFO_free)> info(
      token ? PKCS7_to_TS_TST_INFO(token.get()) : nullptr, TS_TST_INFO_free);
  if (!info) {
    t.error = "the timestamp is not an RFC 3161 time-stamp token";
    ERR_clear_error();
    return t;
  }
  t.time = TimeText(TS_TST_INFO_get_time(info.get()));
  t.authority = GeneralNameText(TS_TST_INFO_get_tsa(info.get()));
  // The TSA field is optional in a token; without it the name comes from the certificate of the
  // token's only signer.
  SignerStack signers(PKCS7_get0_signers(token.get(), nullptr, 0));
  if (t.authority.empty() && signers && sk_X509_num(signers.get()) == 1)
    t.authority = NameLine(X509_get_subject_name(sk_X509_value(signers.get(), 0)));
  BioPtr sink(BIO_new(BIO_s_null()));
  // NOVERIFY skips the certificate chain, but the signature itself is still checked. The content
  // goes to a null BIO because it was already decoded into info.
  t.signatureValid = PKCS7_verify(token.get(), nullptr, nullptr, nullptr, sink.get(),
                                  PKCS7_NOVERIFY | PKCS7_NOCHAIN | PKCS7_BINARY) == 1;
  if (!t.signatureValid) t.error = "the timestamp's signature does not verify: " + OpensslError();

  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
  const ASN1_OBJECT* algorithm = nullptr;
  X509_ALGOR_get0(&algorithm, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
  const EVP_MD* md = EVP_get_digestbyobj(algorithm);
  const ASN1_OCTET_STRING* stamped = TS_MSG_IMPRINT_get_msg(imprint);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Hashes the signer's signature value with the token's own algorithm and compares. An unknown
  // algorithm gives a null md and so a false result, and the lengths are compared first so that
  // the memory comparison stays within both buffers.
  t.imprintValid = md != nullptr && signature != nullptr &&
                   EVP_Digest(signature->data, static_cast<std::size_t>(signature->length),
                              digest, &length, md, nullptr) == 1 &&
                   static_cast<int>(length) == stamped->length &&
                   CRYPTO_memcmp(digest, stamped->data, length) == 0;
  // A signature error found above is kept, as the error field holds one reason only.
  if (!t.imprintValid && t.error.empty())
    t.error = "the timestamp stamps something other than this signature";
  ERR_clear_error();
  return t;
}

}  // namespace

SignedMessageCheck CheckSignedMessage(ByteSpan der, const std::string& trustedPem) {
  SignedMessageCheck check;
  const unsigned char* p = der.data();
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  // The type is tested before d.sign because d is a union, whose sign member has meaning only for
  // signed data.
  if (!p7 || !PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr) {
    check.error = "not a PKCS#7 signed message";
    ERR_clear_error();
    return check;
  }
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7.get());
  if (infos == nullptr || sk_PKCS7_SIGNER_INFO_num(infos) != 1) {
    check.error = "the message does not have exactly one signer";
    return check;
  }
  // Set before the signer's certificate is looked up, so a message without that certificate counts
  // as parsed but has no signer.
  check.parsed = true;
  PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(infos, 0);
  const ASN1_OBJECT* digest = nullptr;
  X509_ALGOR_get0(&digest, nullptr, nullptr, info->digest_alg);
  check.digest = OBJ_nid2sn(OBJ_obj2nid(digest));
  const STACK_OF(X509_ATTRIBUTE)* attrs = PKCS7_get_signed_attributes(info);
  check.signedAttributes = attrs != nullptr && sk_X509_ATTRIBUTE_num(attrs) > 0;
  if (const ASN1_TYPE* when = PKCS7_get_signed_attribute(info, NID_pkcs9_signingTime);
      when != nullptr && (when->type == V_ASN1_UTCTIME || when->type == V_ASN1_GENERALIZEDTIME)) {
    // OpenSSL holds both time types in the same string structure, so utctime serves for a
    // GeneralizedTime as well.
    check.signingTime = TimeText(when->value.utctime);
  }
  // The attribute is kept as an undecoded SEQUENCE, whose bytes CheckTimestamp decodes as a
  // message of its own. This happens before the signature check, so the timestamp is reported even
  // if that check fails.
  if (const ASN1_TYPE* token = PKCS7_get_attribute(info, NID_id_smime_aa_timeStampToken);
      token != nullptr && token->type == V_ASN1_SEQUENCE) {
    check.timestamp = CheckTimestamp(token->value.sequence, info->enc_digest);
  }
  STACK_OF(X509)* certs = p7->d.sign->cert;
  check.certificateCount = certs == nullptr ? 0 : sk_X509_num(certs);

  // Matches the signer to a certificate by issuer and serial number, looking only among those in
  // the message.
  SignerStack signers(PKCS7_get0_signers(p7.get(), nullptr, 0));
  X509* signer =
      signers && sk_X509_num(signers.get()) == 1 ? sk_X509_value(signers.get(), 0) : nullptr;
  if (signer == nullptr) {
    check.error = "the signer's certificate is not in the message";
    ERR_clear_error();
    return check;
  }
  check.signer = Summarise(signer);

  BioPtr content(BIO_new(BIO_s_mem()));
  // The chain is left out here and judged by CheckChain, so a good signature from an untrusted
  // issuer can be told from a bad signature. On failure the function returns before the chain, and
  // chainChecked stays false.
  if (PKCS7_verify(p7.get(), nullptr, nullptr, nullptr, content.get(),
                   PKCS7_NOVERIFY | PKCS7_BINARY | PKCS7_NOCHAIN) == 1) {
    check.signatureValid = true;
    const std::string text = BioText(content.get());
    check.content.assign(text.begin(), text.end());
  } else {
    check.error = "the signature does not verify: " + OpensslError();
    return check;
  }
  if (!trustedPem.empty()) {
    check.chainChecked = true;
    auto chain = CheckChain(signer, certs, trustedPem);
    check.chainValid = chain.ok();
    // signatureValid stays true here: the error then concerns only the chain.
    if (!chain) check.error = chain.message();
  }
  return check;
}

std::optional<Bytes> CertificateDer(ByteSpan pemOrDer) {
  BioPtr bio(BIO_new_mem_buf(pemOrDer.data(), static_cast<int>(pemOrDer.size())));
  X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  // d2i_X509 starts again from the first byte, since the PEM attempt read through the BIO. That
  // attempt's error is cleared below even when the DER decoding succeeds.
  if (!cert) {
    const unsigned char* p = pemOrDer.data();
    cert.reset(d2i_X509(nullptr, &p, static_cast<long>(pemOrDer.size())));
  }
  ERR_clear_error();
  if (!cert) return std::nullopt;
  unsigned char* out = nullptr;
  const int n = i2d_X509(cert.get(), &out);
  if (n <= 0) return std::nullopt;
  Bytes der(out, out + n);
  OPENSSL_free(out);
  return der;
}

std::optional<CertificateSummary> SummariseCertificate(ByteSpan der) {
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  if (!cert) return std::nullopt;
  return Summarise(cert.get());
}

}  // namespace vq::clientcrypto
