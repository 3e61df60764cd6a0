/*
 * Signs with real PFX files made for each test in a temporary directory, and checks the result by
 * splitting the named area and verifying the message against the text. The failure tests look only
 * at the false answer, since every cause gives the same one. Tests that depend on the code page or
 * the size limit install a settings override, which must be in place before the local texts are
 * made and the signing is called.
 */
#include "signing/pfx_signing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/settings/settings.h"
#include "platform/text/local_text.h"
#include "signing/output_forms.h"
#include "tests/testing/fixtures.h"

namespace vq::signing {
namespace {

using testing::MakePfx;
using testing::PfxFixture;
using testing::PfxOptions;
using testing::TempDir;
using Protection = PfxOptions::Protection;

SecretString Pass(std::string_view local) {
  return SecretString(local);
}

// Signs with the file and checks the named area: the signer name, then a message that a real
// verifier accepts.
void ExpectSigns(const TempDir& dir, std::string_view text, const std::string& path,
                 const SecretString& password, std::string_view signerName = "Test Signer") {
  SignatureArea area;
  // An ASSERT in a helper leaves only the helper, so the calling test runs on after a failure
  // here.
  ASSERT_TRUE(SignWithPFXFile(text, path, password, area));
  // The parts point into `area`, which therefore has to live until the message has been verified.
  auto parts = SplitNamedArea(area);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->signerName, signerName);
  testing::ExpectSignedMessage(dir, parts->message, text);
}

TEST(SignWithPFXFile, EveryProtectionAndKeySize) {
  TempDir dir;
  struct Case {
    const char* what;
    PfxOptions options;
  } cases[] = {
      {"1024-bit modern", {.bits = 1024}},
      {"2048-bit modern", {.bits = 2048}},
      {"1024-bit legacy 3DES", {.bits = 1024, .protection = Protection::Legacy3Des}},
      {"2048-bit legacy RC2", {.bits = 2048, .protection = Protection::LegacyRc2}},
      {"with its chain, the key's certificate first", {.includeChain = true}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter gives each fixture a name of its own, as all of them share one directory.
    PfxFixture f = MakePfx(dir, "p" + std::to_string(n++), c.options);
    ExpectSigns(dir, "Rand:123", f.pfxFile.string(), Pass("pass"));
  }
}

TEST(SignWithPFXFile, AReadOnlyFileSignsAndStaysAsItWas) {
  TempDir dir;
  PfxFixture f = MakePfx(dir, "ro");
  // With only the read right left, opening the file for writing as well would fail for an ordinary
  // user.
  std::filesystem::permissions(f.pfxFile, std::filesystem::perms::owner_read);
  const auto before = std::filesystem::last_write_time(f.pfxFile);
  ExpectSigns(dir, "read only", f.pfxFile.string(), Pass("pass"));
  EXPECT_EQ(testing::ReadFileBytes(f.pfxFile), f.pfx);
  // The time is compared besides the bytes, because a rewrite with the same content would leave
  // the bytes equal.
  EXPECT_EQ(std::filesystem::last_write_time(f.pfxFile), before);
}

// A file above signing.pfx_max_bytes is refused from its size as a failed signing, however large
// it claims to be; one of exactly the limit is read and signs.
TEST(SignWithPFXFile, FilesAboveTheSizeLimitAreRefusedUnread) {
  TempDir dir;
  PfxFixture f = MakePfx(dir, "limit");
  const auto sparse = dir / "sparse.pfx";
  testing::WriteFileBytes(sparse, f.pfx);
  // The cast makes the shift 64 bits wide, as 8 << 30 does not fit a 32-bit int. The size is far
  // above the built-in limit of 1 << 20 bytes.
  std::filesystem::resize_file(sparse, std::uintmax_t{8} << 30);  // 8 GiB, no blocks behind it
  SignatureArea area;
  EXPECT_FALSE(SignWithPFXFile("Rand:1", sparse.string(), Pass("pass"), area));

  // The file is refused when its size is greater than the limit, so a limit equal to the size
  // passes and one less does not. Zero is a limit like any other and refuses this file; it does
  // not mean "no limit".
  const struct {
    std::int64_t limit;
    bool signs;
  } cases[] = {
      {static_cast<std::int64_t>(f.pfx.size()), true},
      {static_cast<std::int64_t>(f.pfx.size()) - 1, false},
      {0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    settings::ScopedOverride limit("[signing]\npfx_max_bytes = " + std::to_string(c.limit) + "\n");
    SignatureArea a;
    EXPECT_EQ(SignWithPFXFile("Rand:1", f.pfxFile.string(), Pass("pass"), a), c.signs);
  }
}

TEST(SignWithPFXFile, Failures) {
  TempDir dir;
  PfxFixture good = MakePfx(dir, "good");
  // The key's certificate comes second here. SignWithPFXBlob takes the first certificate in the
  // store and does not search for the one with the key, so this file must fail.
  PfxFixture second = MakePfx(dir, "second", {.includeChain = true, .keyCertSecond = true});
  testing::WriteFileBytes(dir / "empty.pfx", {});
  testing::WriteFileBytes(dir / "cert.der", good.certDer);
  Bytes truncated(good.pfx.begin(), good.pfx.end() - 40);
  testing::WriteFileBytes(dir / "truncated.pfx", truncated);
  const std::string goodPath = good.pfxFile.string();
  // The rows stop at different steps. The missing file and the directory fail the regular-file
  // test; the empty file is read as zero bytes and refused only as a PFX. The large text gets as
  // far as signing: "Test Signer" and "&" take 12 of the 10000 bytes, and the 9988 left cannot
  // hold a message around 10000 bytes of text.
  struct Case {
    const char* what;
    std::string path;
    std::string password;
    std::string text = "Rand:123";
  } cases[] = {
      {"missing file", (dir / "missing.pfx").string(), "pass"},
      {"a directory", dir.path().string(), "pass"},
      {"empty file", (dir / "empty.pfx").string(), "pass"},
      {"not a PFX", (dir / "cert.der").string(), "pass"},
      {"truncated PFX", (dir / "truncated.pfx").string(), "pass"},
      {"wrong password", goodPath, "Pass"},
      {"empty password for a protected file", goodPath, ""},
      {"chain with the key's certificate second", second.pfxFile.string(), "pass"},
      {"message too large for the area", goodPath, "pass", std::string(10000, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignatureArea area;
    EXPECT_FALSE(SignWithPFXFile(c.text, c.path, Pass(c.password), area));
  }
}

TEST(SignWithPFXFile, PasswordLengthLimit) {
  TempDir dir;
  // 99 bytes is the longest password accepted, since a size of 100 or more is refused before the
  // blob is opened.
  const std::string longest(99, 'p');
  PfxFixture fits = MakePfx(dir, "fits", {.password = longest});
  ExpectSigns(dir, "99", fits.pfxFile.string(), Pass(longest));

  // A 100-byte password would not fit the password buffer: refused, although it is the right
  // one, and never cut to the 99 bytes that would open the other file.
  const std::string tooLong(100, 'p');
  PfxFixture refused = MakePfx(dir, "refused", {.password = tooLong});
  SignatureArea area;
  EXPECT_FALSE(SignWithPFXFile("100", refused.pfxFile.string(), Pass(tooLong), area));
  EXPECT_FALSE(SignWithPFXFile("100", fits.pfxFile.string(), Pass(tooLong), area));
}

TEST(SignWithPFXFile, EmptyAndNonAsciiPasswordsThroughTheLocalCodePage) {
  TempDir dir;
  PfxFixture empty = MakePfx(dir, "empty", {.password = ""});
  ExpectSigns(dir, "empty", empty.pfxFile.string(), Pass(""));

  // The member hands over the password as local text; it reaches the file as UTF-16 again.
  PfxFixture chinese = MakePfx(dir, "zh", {.password = "\xE5\xAF\x86\xE7\xA0\x81"});  // 密码
  struct Case {
    const char* codepage;
    bool signs;
  } cases[] = {{"UTF-8", true}, {"GBK", true}, {"ISO-8859-1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codepage);
    // The override comes before the conversion, so that the password is turned into local text and
    // back to UTF-16 under the same code page. Under ISO-8859-1 it comes back as two question
    // marks, which is simply a wrong password.
    settings::ScopedOverride o(std::string("codepage = \"") + c.codepage + "\"");
    SecretString local = text::WideToLocalSecret(u"密码");  // "??" where the page lacks them
    SignatureArea area;
    EXPECT_EQ(SignWithPFXFile("zh", chinese.pfxFile.string(), local, area), c.signs);
  }
}

TEST(SignWithPFXFile, NonAsciiSignerNamesAndPathsInTheLocalCodePage) {
  TempDir dir;
  PfxFixture f = MakePfx(dir, "zh", {.subject = "/CN=\xE5\xBC\xA0\xE4\xB8\x89"});  // 张三
  const auto named = dir / "\xE8\xAF\x81\xE4\xB9\xA6.pfx";  // 证书.pfx, UTF-8 on disk
  std::filesystem::copy_file(f.pfxFile, named);
  struct Case {
    const char* codepage;
    std::string name;
  } cases[] = {{"UTF-8", "\xE5\xBC\xA0\xE4\xB8\x89"}, {"GBK", "\xD5\xC5\xC8\xFD"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codepage);
    settings::ScopedOverride o(std::string("codepage = \"") + c.codepage + "\"");
    // The file's name on disk stays UTF-8 while the path handed over is in the code page of the
    // case; under GBK the file is found only because the path is recoded before it is opened.
    const std::string localPath = text::WideToLocal(text::Utf8ToWide(named.string()));
    // The text is two raw bytes that are not valid UTF-8. It must verify unchanged under both code
    // pages, because the text to sign is never recoded.
    ExpectSigns(dir, "Rand:\xB1\xB1", localPath, Pass("pass"), c.name);
  }
}

TEST(SignWithPFXFile, TheKeyIsNotKeptAnywhere) {
  TempDir dir;
  PfxFixture f = MakePfx(dir, "kept");
  // Each test runs in a process of its own, so the per-user locations can point into the test's
  // directory: nothing may appear there.
  const auto home = dir / "home";
  std::filesystem::create_directories(home);
  // The variables are set after the fixture is made and before the signing, so that whatever
  // appears under `home` comes from the signing. The data, config and cache directories are not
  // created here, so even an empty one left behind would fail the check.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ExpectSigns(dir, "once", f.pfxFile.string(), Pass("pass"));
  EXPECT_TRUE(std::filesystem::is_empty(home));
}

TEST(SignWithPFXBlob, SignsTheBlobAndRefusesOtherBytes) {
  TempDir dir;
  PfxFixture f = MakePfx(dir, "blob");
  SignatureArea area;
  ASSERT_TRUE(SignWithPFXBlob("blob", f.pfx, Pass("pass"), area));
  EXPECT_EQ(SplitNamedArea(area)->signerName, "Test Signer");
  // Neither call gets as far as FillNamedArea, so `area` still holds the signature made above.
  // Only the return value tells that these calls failed.
  EXPECT_FALSE(SignWithPFXBlob("blob", {}, Pass("pass"), area));
  EXPECT_FALSE(SignWithPFXBlob("blob", AsBytes("MIIG"), Pass("pass"), area));
}

}  // namespace
}  // namespace vq::signing
