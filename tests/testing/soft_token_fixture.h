// Test support for the token provider: a SoftHSM2 token of the test's own in a TempDir, the
// pkcs11-tool peer on it, and certificates made with the openssl command for a key that lives on
// the token (known only by its modulus). Header-only; needs vq_testsupport and vq_settings.
#pragma once

#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): unsetenv is POSIX's, not std::

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/settings/settings.h"
#include "tests/testing/fixtures.h"

namespace vq::testing {

inline constexpr const char* kTestTokenPin = "4711-user";
inline constexpr const char* kTestTokenSoPin = "4711-officer";
inline constexpr const char* kSoftHsmModulePath = "/usr/lib/softhsm/libsofthsm2.so";

// A SOFTHSM2_CONF of the user's would make the provider use the user's own SoftHSM2 tokens; a
// test process and the programs it starts never do.
inline void IsolateFromUsersSoftHsm() {
  ::unsetenv("SOFTHSM2_CONF");
}

// Settings text for a soft token in `dir` (created on first use, PINs above); no PIN dialog.
// Also isolates the process from the user's SoftHSM2 configuration.
inline std::string SoftTokenToml(const TempDir& dir, std::string_view more = "") {
  IsolateFromUsersSoftHsm();
  std::string toml = "[token]\ndirectory = '" + (dir / "token").string() + "'\n" +
                     "initial_pin = '" + kTestTokenPin + "'\n" + "initial_so_pin = '" +
                     kTestTokenSoPin + "'\ndiscover = false\n[dialog]\nmode = 'none'\n";
  return toml + std::string(more);
}

// pkcs11-tool on the token of SoftTokenToml(dir).
inline CommandResult Pkcs11Tool(const TempDir& dir, const std::string& args) {
  return Run("SOFTHSM2_CONF=" + ShellQuote((dir / "token" / "softhsm2.conf").string()) +
             " pkcs11-tool --module " + kSoftHsmModulePath + " " + args);
}

inline std::string Hex(ByteSpan bytes) {
  std::ostringstream out;
  for (std::uint8_t b : bytes) out << std::hex << std::setw(2) << std::setfill('0') << int{b};
  return out.str();
}

// A DER certificate for the RSA public key (modulus least significant byte first, exponent
// 65537) with the subject given (openssl -subj form), issued by a CA made for it in `dir`.
inline Bytes CertificateForModulus(const TempDir& dir, ByteSpan modulusLittleEndian,
                                   const std::string& subject, const std::string& name = "token") {
  Bytes modulus(modulusLittleEndian.rbegin(), modulusLittleEndian.rend());
  const auto& base = dir.path();
  const std::string conf = (base / (name + ".spki.cnf")).string();
  {
    std::ofstream out(conf);
    out << "asn1=SEQUENCE:spki\n[spki]\nalgorithm=SEQUENCE:alg\nkey=BITWRAP,SEQUENCE:rsa\n"
        << "[alg]\noid=OID:rsaEncryption\nparameter=NULL\n"
        << "[rsa]\nn=INTEGER:0x" << Hex(modulus) << "\ne=INTEGER:0x010001\n";
  }
  const std::string q = ShellQuote(base.string());
  const std::string n = ShellQuote(name);
  const std::string script =
      "set -e; cd " + q + "; N=" + n + "; openssl asn1parse -genconf " + ShellQuote(conf) +
      " -out $N.spki.der -noout"
      "; openssl pkey -pubin -inform DER -in $N.spki.der -out $N.pub.pem"
      "; openssl req -x509 -newkey rsa:2048 -nodes -keyout $N.ca.key -out $N.ca.pem"
      " -subj /CN=Token\\ Test\\ CA -days 30"
      "; openssl x509 -new -subj " +
      ShellQuote(subject) +
      " -force_pubkey $N.pub.pem -CA $N.ca.pem -CAkey $N.ca.key -days 30 -outform DER"
      " -out $N.cert.der";
  CommandResult r = Run("sh -c " + ShellQuote(script));
  if (r.exitCode != 0) throw std::runtime_error("certificate for modulus: " + r.output);
  return ReadFileBytes(base / (name + ".cert.der"));
}

}  // namespace vq::testing
