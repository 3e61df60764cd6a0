// CheckSignedMessage: what a PKCS#7 peer (OpenSSL) says about a signed message that the component
// made. This is the client's side of a signature: it is used by `vq verify` and `vq demo` and
// shares nothing with the signing code, so it checks that code rather than repeating it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/common/bytes.h"

namespace vq::clientcrypto {

struct CertificateSummary {
  std::string subject;  // one line, RFC 2253 order ("CN=Alice,O=Example")
  std::string issuer;
  std::string displayName;  // the name a person reads: CN, else OU, else O, else e-mail address
  std::string serialHex;
  std::string notBefore;  // "YYYY-MM-DD HH:MM:SS UTC"
  std::string notAfter;
  std::string sha256;  // fingerprint of the DER certificate, hex with colons
  std::string pem;
};

// An RFC 3161 time-stamp token found as the signer's unsigned attribute id-aa-timeStampToken.
struct TimestampCheck {
  std::string time;              // genTime, "YYYY-MM-DD HH:MM:SS UTC"
  std::string authority;         // the TSA's name in the token, else its certificate's subject
  bool signatureValid = false;   // the token's own signature verifies with its certificate
  bool imprintValid = false;     // the token stamps the digest of this signer's signature value
  std::string error;             // why one of them failed
};

struct SignedMessageCheck {
  bool parsed = false;          // a PKCS#7 SignedData with exactly one signer
  bool signatureValid = false;  // the signature over the content verifies with the signer's key
  Bytes content;                // the embedded content, byte for byte
  std::string digest;           // digest algorithm of the signer ("md5")
  bool signedAttributes = false;
  std::string signingTime;  // the signed attribute signingTime, "YYYY-MM-DD HH:MM:SS UTC", if any
  std::optional<TimestampCheck> timestamp;
  int certificateCount = 0;
  std::optional<CertificateSummary> signer;
  // Whether the signer's certificate chains to one of the trusted certificates given; only
  // looked at when some were given.
  bool chainChecked = false;
  bool chainValid = false;
  std::string error;  // why parsing, the signature or the chain failed
};

// Checks the DER message `der`. `trustedPem` holds PEM certificates (a CA file's text) to check
// the signer's certificate against; empty: the chain is not checked.
SignedMessageCheck CheckSignedMessage(ByteSpan der, const std::string& trustedPem = "");

// Reads a certificate in PEM or DER; its DER bytes, or nothing when it is neither.
std::optional<Bytes> CertificateDer(ByteSpan pemOrDer);

// Summarises a DER certificate; nothing when it cannot be decoded.
std::optional<CertificateSummary> SummariseCertificate(ByteSpan der);

}  // namespace vq::clientcrypto
