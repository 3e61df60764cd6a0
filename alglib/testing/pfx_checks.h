// Test checks on PFX bytes with the openssl command, shared by the alglib and store tests.
#pragma once

#include <atomic>
#include <string>

#include "platform/common/bytes.h"
#include "tests/testing/fixtures.h"

namespace vq::testing {

struct OpensslPfxReport {
  bool opened = false;         // openssl pkcs12 accepted the password (MAC and decryption)
  int certificates = 0;        // certificates it took out
  int keys = 0;                // private keys it took out
  std::string certificatePem;  // the certificates, PEM
  std::string info;            // `-info` output: the algorithms and iteration counts
  std::string pem;             // keys and certificates as written out, with their bag attributes
};

// Opens the PFX with `openssl pkcs12 -passin pass:PASSWORD` (UTF-8 password).
inline OpensslPfxReport OpenPfxWithOpenssl(const TempDir& dir, ByteSpan pfx,
                                           const std::string& password) {
  static std::atomic<int> counter{0};
  const std::string n = std::to_string(counter++);
  const auto file = dir / ("check" + n + ".p12");
  const auto out = dir / ("check" + n + ".pem");
  const auto certs = dir / ("check" + n + ".certs.pem");
  WriteFileBytes(file, pfx);
  const std::string in =
      " -in " + ShellQuote(file.string()) + " -passin pass:" + ShellQuote(password);
  OpensslPfxReport report;
  CommandResult all = Run("openssl pkcs12" + in + " -info -noenc -out " + ShellQuote(out.string()));
  report.info = all.output;
  report.opened = all.exitCode == 0;
  if (!report.opened) return report;
  const Bytes pemBytes = ReadFileBytes(out);
  const std::string pem(AsText(pemBytes));
  report.pem = pem;
  for (std::size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++report.certificates;
  }
  for (std::size_t at = pem.find("-----BEGIN PRIVATE KEY-----"); at != std::string::npos;
       at = pem.find("-----BEGIN PRIVATE KEY-----", at + 1)) {
    ++report.keys;
  }
  Run("openssl pkcs12" + in + " -nokeys -out " + ShellQuote(certs.string()));
  const Bytes certBytes = ReadFileBytes(certs);
  report.certificatePem = std::string(AsText(certBytes));
  return report;
}

// The DER of a PEM certificate, through the openssl command.
inline Bytes CertificateDerWithOpenssl(const TempDir& dir, const std::string& pem) {
  static std::atomic<int> counter{0};
  const std::string n = std::to_string(counter++);
  const auto in = dir / ("cert" + n + ".pem");
  const auto out = dir / ("cert" + n + ".der");
  WriteFileBytes(in, AsBytes(pem));
  Run("openssl x509 -in " + ShellQuote(in.string()) + " -outform DER -out " +
      ShellQuote(out.string()));
  return ReadFileBytes(out);
}

}  // namespace vq::testing
