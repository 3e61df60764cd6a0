/*
 * Builds PFX files and checks signed messages by running openssl in a shell and passing data
 * through files in a temporary directory. Run is the base of it all: MustRun turns a failing
 * command into an exception, for steps that have to work, while InspectSignedMessage records the
 * failure in its report, since a bad message is a result there. MakePfx goes from CA to key,
 * request, certificate and PFX, each step reading files the one before wrote. The TempDir has to
 * outlive the paths handed out, but bytes already read into a fixture or report stay usable.
 */
#include "tests/testing/fixtures.h"

#include <gtest/gtest.h>
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): mkdtemp is POSIX's, not std::
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace vq::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vq-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so tmpl holds the real directory name only after this
  // call.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overloads keep the destructor from throwing. Owner access is restored first
  // because a directory without it could not be listed or emptied.
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

CommandResult Run(const std::string& commandLine) {
  CommandResult result;
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) result.output.append(buf.data(), n);
  int status = pclose(pipe);
  // -1 stands for a shell ended by a signal, and also for a pipe that never opened, since it is
  // the default of CommandResult.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ShellQuote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) {
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting reopened: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

Bytes ReadFileBytes(const std::filesystem::path& file) {
  // A file that cannot be opened reads as empty, so a caller that must tell the two apart has to
  // check the command that wrote it.
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::filesystem::path& file, ByteSpan bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

namespace {

void MustRun(const std::string& cmd) {
  CommandResult r = Run(cmd);
  if (r.exitCode != 0) throw std::runtime_error("command failed: " + cmd + "\n" + r.output);
}

std::string Q(const std::filesystem::path& p) {
  return ShellQuote(p.string());
}

}  // namespace

PfxFixture MakePfx(const TempDir& dir, const std::string& name, const PfxOptions& o) {
  PfxFixture f;
  const auto& base = dir.path();
  f.keyPem = base / (name + ".key.pem");
  f.certPem = base / (name + ".cert.pem");
  f.caCertPem = base / (name + ".ca.pem");
  f.pfxFile = base / (name + ".pfx");
  const auto caKey = base / (name + ".ca.key.pem");
  const auto csr = base / (name + ".csr");
  const auto ext = base / (name + ".ext");
  const std::string bits = std::to_string(o.bits);

  MustRun("openssl req -x509 -newkey rsa:2048 -nodes -utf8 -keyout " + Q(caKey) + " -out " +
          Q(f.caCertPem) + " -days 3650 -subj " + ShellQuote(o.issuerSubject));
  MustRun("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + bits + " -out " +
          Q(f.keyPem));
  MustRun("openssl req -new -utf8 -key " + Q(f.keyPem) + " -out " + Q(csr) + " -subj " +
          ShellQuote(o.subject));
  {
    // The inner block closes the stream, so the extensions are on disk before openssl reads them.
    std::ofstream e(ext);
    e << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,nonRepudiation\n";
  }
  std::string x509 = "openssl x509 -req -in " + Q(csr) + " -CA " + Q(f.caCertPem) + " -CAkey " +
                     Q(caKey) + " -CAcreateserial -out " + Q(f.certPem) + " -extfile " + Q(ext);
  if (o.notBefore.empty() && o.notAfter.empty()) {
    x509 += " -days 365";
  }
  for (const auto& a : o.extraOpensslX509Args) x509 += " " + a;
  if (!o.notBefore.empty() || !o.notAfter.empty()) {
    // Exact validity dates through `openssl ca` with a throw-away database.
    const auto caDir = base / (name + ".ca.d");
    std::filesystem::create_directories(caDir);
    // openssl ca expects its database to exist already, and an empty file is a valid one; the
    // serial file supplies the first number to issue.
    std::ofstream(caDir / "index.txt").close();
    std::ofstream(caDir / "serial") << "1000\n";
    std::ofstream cnf(caDir / "ca.cnf");
    cnf << "[ca]\ndefault_ca=d\n[d]\ndatabase=" << (caDir / "index.txt").string()
        << "\nserial=" << (caDir / "serial").string() << "\nnew_certs_dir=" << caDir.string()
        << "\ndefault_md=sha256\npolicy=p\nunique_subject=no\nemail_in_dn=no\n"
        << "[p]\ncommonName=optional\n";
    cnf.close();
    // Replaces the x509 command built above. -preserveDN keeps subject fields that the policy,
    // which lists just commonName, would otherwise drop.
    x509 = "openssl ca -batch -notext -utf8 -preserveDN -config " + Q(caDir / "ca.cnf") +
           " -cert " + Q(f.caCertPem) + " -keyfile " + Q(caKey) + " -in " + Q(csr) + " -out " +
           Q(f.certPem) + " -extfile " + Q(ext) + " -startdate " +
           (o.notBefore.empty() ? std::string("20200101000000Z") : o.notBefore) + " -enddate " +
           (o.notAfter.empty() ? std::string("20400101000000Z") : o.notAfter);
  }
  MustRun(x509);

  std::string export_ = "openssl pkcs12 -export -inkey " + Q(f.keyPem) +
                        " -passout pass:" + ShellQuote(o.password) + " -out " + Q(f.pfxFile);
  if (o.keyCertSecond) {
    // The CA certificate first, the key's certificate second. Given through -in, the command
    // would move the key's certificate to the front; given only as extra certificates (-nocerts
    // names no key certificate), they keep the bundle's order.
    const auto bundle = base / (name + ".bundle.pem");
    MustRun("cat " + Q(f.caCertPem) + " " + Q(f.certPem) + " > " + Q(bundle));
    export_ += " -nocerts -certfile " + Q(bundle);
  } else {
    // The chain option matters only on this path; the bundle above already carries the CA
    // certificate.
    export_ += " -in " + Q(f.certPem);
    if (o.includeChain) export_ += " -certfile " + Q(f.caCertPem);
  }
  if (!o.friendlyName.empty()) export_ += " -name " + ShellQuote(o.friendlyName);
  switch (o.protection) {
    case PfxOptions::Protection::Modern:
      break;
    case PfxOptions::Protection::Legacy3Des:
      export_ += " -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1";
      break;
    case PfxOptions::Protection::LegacyRc2:
      export_ += " -legacy";
      break;
  }
  MustRun(export_);
  f.pfx = ReadFileBytes(f.pfxFile);
  const auto der = base / (name + ".cert.der");
  MustRun("openssl x509 -in " + Q(f.certPem) + " -outform DER -out " + Q(der));
  f.certDer = ReadFileBytes(der);
  return f;
}

SignedMessageReport InspectSignedMessage(const TempDir& dir, ByteSpan der) {
  // Shared by all calls in the process, so each message gets its own files and an earlier
  // message's content is never read back as this one's.
  static std::atomic<int> counter{0};
  SignedMessageReport r;
  const std::string n = std::to_string(counter++);
  const auto msg = dir / ("msg" + n + ".p7");
  const auto content = dir / ("msg" + n + ".content");
  const auto certs = dir / ("msg" + n + ".certs.pem");
  WriteFileBytes(msg, der);
  // -noverify skips the check of the certificate chain, which a test CA would fail; the signature
  // over the content is still checked.
  CommandResult v = Run("openssl smime -verify -noverify -inform DER -binary -in " + Q(msg) +
                        " -out " + Q(content));
  r.verified = v.exitCode == 0;
  r.diagnostics = v.output;
  Bytes c = ReadFileBytes(content);
  r.content.assign(c.begin(), c.end());
  CommandResult p = Run("openssl cms -cmsout -print -inform DER -in " + Q(msg));
  r.diagnostics += p.output;
  // The signer's digest algorithm, and whether its signed attributes are absent.
  r.digestIsMd5 = std::regex_search(
      p.output, std::regex(R"(signerInfos:[\s\S]*digestAlgorithm:\s*\n\s*algorithm: md5 )"));
  // Absence has to be seen in the printout, so a message that cannot be printed counts as having
  // signed attributes and fails ExpectSignedMessage.
  r.hasSignedAttributes =
      !std::regex_search(p.output, std::regex(R"(signedAttrs:\s*\n\s*<ABSENT>)"));
  CommandResult pc =
      Run("openssl pkcs7 -inform DER -print_certs -in " + Q(msg) + " -out " + Q(certs));
  // If the certificates cannot be listed the count stays -1, which differs from 0 for a message
  // that carries none.
  if (pc.exitCode == 0) {
    std::ifstream in(certs);
    std::stringstream ss;
    ss << in.rdbuf();
    r.signerCertPem = ss.str();
    int count = 0;
    for (std::size_t pos = 0;
         (pos = r.signerCertPem.find("-----BEGIN CERTIFICATE-----", pos)) != std::string::npos;
         ++pos)
      ++count;
    r.certificateCount = count;
  }
  return r;
}

SignedMessageReport ExpectSignedMessage(const TempDir& dir, ByteSpan der,
                                        std::string_view content) {
  // EXPECT rather than ASSERT, so one run shows every mismatch and the report is still returned;
  // ASSERT would not compile in a function that returns a value.
  SignedMessageReport r = InspectSignedMessage(dir, der);
  EXPECT_TRUE(r.verified) << r.diagnostics;
  EXPECT_EQ(r.content, content);
  EXPECT_TRUE(r.digestIsMd5) << r.diagnostics;
  EXPECT_FALSE(r.hasSignedAttributes) << r.diagnostics;
  EXPECT_EQ(r.certificateCount, 1) << r.diagnostics;
  return r;
}

Bytes Base64DecodeWithOpenssl(const TempDir& dir, const std::string& text) {
  static std::atomic<int> counter{0};
  const auto in = dir / ("b64-" + std::to_string(counter++) + ".txt");
  const auto out = dir / ("b64-" + std::to_string(counter++) + ".bin");
  // The temporary stream closes at the end of this statement, so the text is complete before
  // openssl opens the file.
  std::ofstream(in) << text;
  MustRun("openssl base64 -d -A -in " + Q(in) + " -out " + Q(out));
  return ReadFileBytes(out);
}

}  // namespace vq::testing
