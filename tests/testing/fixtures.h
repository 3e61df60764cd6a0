// Test fixtures made at test time with the openssl command line: keys, certificates, PFX files,
// and the checks of a real verifier on what we sign. No key material is ever checked in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/bytes.h"

namespace vq::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};
// Runs a shell command line (tests only; arguments are the test's own).
CommandResult Run(const std::string& commandLine);
// Quotes one argument for the shell.
std::string ShellQuote(const std::string& arg);

Bytes ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, ByteSpan bytes);

struct PfxOptions {
  int bits = 1024;
  // Subject in openssl's -subj form, UTF-8 ("/CN=Alice/O=Test Org").
  std::string subject = "/CN=Test Signer";
  std::string issuerSubject = "/CN=Test CA";  // the CA that issues the certificate
  std::string password = "pass";
  enum class Protection { Modern, Legacy3Des, LegacyRc2 } protection = Protection::Modern;
  bool includeChain = false;   // the CA certificate goes into the PFX too
  bool keyCertSecond = false;  // the CA certificate comes first in the PFX's certificate order
  std::string notBefore;       // "YYYYMMDDHHMMSSZ"; empty: now
  std::string notAfter;        // empty: a year from notBefore
  std::vector<std::string> extraOpensslX509Args;  // e.g. subjectAltName extensions
  std::string friendlyName;  // the friendly name of the key and certificate bags; empty: none
};

struct PfxFixture {
  std::filesystem::path pfxFile;
  std::filesystem::path certPem;  // the key's certificate
  std::filesystem::path keyPem;
  std::filesystem::path caCertPem;
  Bytes pfx;
  Bytes certDer;
};

// Makes a key, a CA-issued certificate and a PFX in `dir` (files named after `name`).
PfxFixture MakePfx(const TempDir& dir, const std::string& name, const PfxOptions& options = {});

// What `openssl cms` says about a DER PKCS#7 SignedData.
struct SignedMessageReport {
  bool verified = false;  // openssl smime -verify -noverify accepted it
  std::string content;    // the embedded content, byte for byte
  bool digestIsMd5 = false;
  bool hasSignedAttributes = true;
  int certificateCount = -1;
  std::string signerCertPem;  // the one certificate, PEM
  std::string diagnostics;    // openssl's output when something failed
};
SignedMessageReport InspectSignedMessage(const TempDir& dir, ByteSpan der);
// The checks every signed message of the component passes, as gtest expectations: verified, the
// content embedded byte for byte, MD5, no signed attributes, exactly one certificate. Answers the
// report for further checks (the signer's certificate, say).
SignedMessageReport ExpectSignedMessage(const TempDir& dir, ByteSpan der, std::string_view content);

// Base64 through the openssl command (an independent peer for the codec).
Bytes Base64DecodeWithOpenssl(const TempDir& dir, const std::string& text);

}  // namespace vq::testing
