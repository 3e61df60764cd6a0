/*
 * Drives provider contexts and keys against a software token in a temporary directory, then checks
 * the outcome through the same API and from outside with a PKCS#11 command-line tool and OpenSSL.
 * Each test gets its own directory and settings, so it starts on a token without containers. An
 * accepted PIN outlives the context it was presented to, so tests present it first through a
 * short-lived context and then open the contexts they work with; presenting a wrong PIN is how
 * they end the login again. Test order does not matter, but the order of PIN calls within a test
 * does.
 */
#include "platform/provider/context.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <functional>

#include "platform/common/byte_cursor.h"
#include "platform/provider/key_signing.h"
#include "platform/provider/provider_table.h"
#include "platform/settings/settings.h"
#include "tests/testing/soft_token_fixture.h"

namespace vq::provider {
namespace {

using vq::testing::kTestTokenPin;
using vq::testing::Pkcs11Tool;

// The MD5 DigestInfo of some content: what message signing hands the key.
Bytes Md5DigestInfo(std::uint8_t fill) {
  Bytes info = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
  // 18 fixed bytes and 16 fill bytes make 34 in all. The fill stands in for the digest, so no
  // content has to be hashed.
  info.insert(info.end(), 16, fill);
  return info;
}

using TwoCallRead = std::function<Status(std::uint8_t*, std::size_t&)>;
// The first call asks for the size with a null buffer, the second fetches the value. The result is
// cut to the length the second call reports, because a size query may answer with an upper bound.
// Any status but Ok becomes nullopt, so tests that care about the status call the read directly.
std::optional<Bytes> ReadTwice(const TwoCallRead& read) {
  std::size_t length = 0;
  if (read(nullptr, length) != Status::Ok) return std::nullopt;
  Bytes out(length);
  if (read(out.data(), length) != Status::Ok) return std::nullopt;
  out.resize(length);
  return out;
}

// The static helpers keep no context between calls: what one leaves for the next is on the token
// or is the login itself.
class ProviderTest : public ::testing::Test {
 protected:
  // CryptAcquireContextA as the cases below use it: with CRYPT_DELETEKEYSET (deleteKeySet) no
  // context comes back, and `status` says whether the container went.
  static std::optional<Context> Open(std::optional<std::string_view> container = std::nullopt,
                                     std::uint32_t flags = CRYPT_SILENT, Status* status = nullptr) {
    // Stays Ok unless a delete or a failed open overwrites it. A successful delete therefore gives
    // an empty context together with Ok, and only the status tells it from a failure.
    Status answer = Status::Ok;
    std::optional<Context> context;
    // Checked first, so a mix such as CRYPT_NEWKEYSET with CRYPT_DELETEKEYSET goes to deleteKeySet
    // and has to be refused there.
    if (flags & CRYPT_DELETEKEYSET) {
      answer = Context::deleteKeySet(kDefaultProviderName, container, flags);
    } else if (auto opened = Context::open(kDefaultProviderName, container, flags)) {
      context = std::move(opened).value();
    } else {
      answer = opened.status();
    }
    if (status != nullptr) *status = answer;
    return context;
  }
  // The context dies on return while an accepted PIN stays in force. When the open itself fails,
  // its status comes back in place of a PIN result.
  static Status PresentPin(std::string_view pin) {
    Status status = Status::Failed;
    auto context = Open(std::nullopt, CRYPT_SILENT, &status);
    if (!context) return status;
    return context->setProvParam(PP_SIGNATURE_PIN, SecretString(pin), 0);
  }
  // A failure comes back as a one-element list holding a text, so it can't pass for an empty token
  // and shows up in the failed comparison.
  static std::vector<std::string> Containers() {
    std::vector<std::string> names;
    auto context = Open();
    if (!context) return {"<no context>"};
    // CRYPT_FIRST takes the list of names and CRYPT_NEXT walks it. The position is kept in the
    // context, so the whole loop has to use the same one.
    std::uint32_t flags = CRYPT_FIRST;
    for (;;) {
      // Room for the longest container name, 255 bytes, and its terminating zero.
      std::uint8_t name[256] = {};
      std::size_t length = sizeof name;
      Status s = context->getProvParam(PP_ENUMCONTAINERS, name, length, flags);
      if (s == Status::NoMoreItems) return names;
      if (s != Status::Ok) return {std::string(StatusName(s))};
      names.emplace_back(reinterpret_cast<const char*>(name));
      flags = CRYPT_NEXT;
    }
  }
  // A signature container with a fresh 1024-bit key pair; the PIN is presented first.
  Bytes MakeSignatureKey(std::string_view container) {
    // EXPECT and early returns are used here because the ASSERT macros only work in functions
    // returning void. On failure the caller gets an empty modulus.
    EXPECT_EQ(PresentPin(kTestTokenPin), Status::Ok);
    auto context = Open(container, CRYPT_NEWKEYSET | CRYPT_SILENT);
    EXPECT_TRUE(context);
    if (!context) return {};
    // The modulus length travels in the upper 16 bits of the flags; the lower ones stay 0.
    auto key = context->generateKey(AT_SIGNATURE, 1024u << kKeyLengthShift);
    EXPECT_TRUE(key);
    if (!key) return {};
    auto blob = ReadTwice(
        [&](std::uint8_t* d, std::size_t& n) { return key->exportKey(PUBLICKEYBLOB, d, n); });
    EXPECT_TRUE(blob);
    // What follows the blob header is the bare modulus, least significant byte first: 148 bytes
    // less a header of 20 leaves 128 for a 1024-bit key.
    return blob ? Bytes(blob->begin() + kBlobHeaderSize, blob->end()) : Bytes{};
  }
  // True when the signature recovers to the DigestInfo under the certificate's public key.
  bool VerifiesWith(ByteSpan certDer, ByteSpan signature, ByteSpan digestInfo) {
    vq::testing::WriteFileBytes(dir / "verify.cert.der", certDer);
    vq::testing::WriteFileBytes(dir / "verify.sig", signature);
    const std::string d = vq::testing::ShellQuote(dir.path().string());
    // The first command extracts the public key from the certificate, the second undoes the
    // signature with it. Joined by &&, a failure of either gives a non-zero exit code and the
    // answer false.
    auto r = vq::testing::Run("cd " + d +
                              " && openssl x509 -inform DER -in verify.cert.der -pubkey -noout > "
                              "verify.pub.pem && openssl pkeyutl -verifyrecover -pubin -inkey "
                              "verify.pub.pem -in verify.sig -out verify.out");
    if (r.exitCode != 0) return false;
    Bytes recovered = vq::testing::ReadFileBytes(dir / "verify.out");
    // With both end iterators given, std::equal compares the lengths too, so a shortened or empty
    // recovery does not count as a match.
    return std::equal(recovered.begin(), recovered.end(), digestInfo.begin(), digestInfo.end());
  }

  vq::testing::TempDir dir;
  // Declared after dir because its text is built from it. Members are destroyed in reverse order,
  // so the override is gone before the directory.
  settings::ScopedOverride settings{vq::testing::SoftTokenToml(dir)};
};

TEST_F(ProviderTest, FirstUseCreatesTheSoftTokenWithItsLabelAndSerial) {
  Status status = Status::Failed;
  auto context = Open(std::nullopt, CRYPT_SILENT, &status);
  ASSERT_TRUE(context) << StatusName(status);
  EXPECT_FALSE(context->containerName());
  // Opening a context is enough to set up the token; no PIN has been presented yet.
  EXPECT_TRUE(std::filesystem::exists(dir / "token" / "softhsm2.conf"));

  auto serial = ReadTwice([&](std::uint8_t* d, std::size_t& n) {
    return context->getProvParam(PP_TOKEN_SERIAL, d, n, 0);
  });
  ASSERT_TRUE(serial);
  // At least one character and the terminating zero, which the reported length includes. The zero
  // is stripped below before the text is searched for in the tool's output.
  ASSERT_GE(serial->size(), 2u);
  EXPECT_EQ(serial->back(), 0);
  const std::string serialText(AsText(ByteSpan(*serial).first(serial->size() - 1)));

  auto slots = Pkcs11Tool(dir, "--list-token-slots");
  EXPECT_NE(slots.output.find("VQ_Tovrin"), std::string::npos) << slots.output;
  EXPECT_NE(slots.output.find(serialText), std::string::npos) << slots.output;

  std::size_t length = 0;
  EXPECT_EQ(context->getProvParam(PP_ENUMCONTAINERS, nullptr, length, CRYPT_FIRST), Status::Ok);
  // The size query answers with room for the longest possible name, even on a token with no
  // container. Only the call with a real buffer reports the end of the list.
  EXPECT_EQ(length, 256u);
  std::uint8_t name[256];
  length = sizeof name;
  EXPECT_EQ(context->getProvParam(PP_ENUMCONTAINERS, name, length, CRYPT_FIRST),
            Status::NoMoreItems);
  EXPECT_EQ(context->getProvParam(0x1234, name, length, 0), Status::BadType);

  // The initial PIN of the settings is the token's PIN.
  EXPECT_EQ(PresentPin(kTestTokenPin), Status::Ok);
  // A context on a token without containers holds no key and makes none.
  EXPECT_EQ(context->userKey(AT_SIGNATURE).status(), Status::NoKey);
  // The PIN is in force by now, so the refusal comes from the missing container and not from a
  // missing login.
  EXPECT_EQ(context->generateKey(AT_SIGNATURE, 0).status(), Status::BadKeySet);
}

TEST_F(ProviderTest, OnlyNamedProvidersWithALoadableModuleOpen) {
  // Adds a provider that is configured but whose module file does not exist. It must fail with the
  // same status as an unknown or an empty name.
  settings::ScopedOverride more(vq::testing::SoftTokenToml(
      dir, "[providers.'Missing Module CSP']\nmodule = '/nonexistent/libnothing.so'\n"));
  for (std::string_view name : {"Other CSP", "", "Missing Module CSP"}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(Context::open(name, std::nullopt, CRYPT_SILENT).status(), Status::NoProvider);
  }
  Status status = Status::Ok;
  // One flag bit that open does not take, and a request to create and delete at once. The first is
  // refused by open, the second by deleteKeySet.
  for (std::uint32_t flags : {0x1000u, CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET}) {
    EXPECT_FALSE(Open(std::nullopt, flags, &status));
    EXPECT_EQ(status, Status::BadFlags);
  }
}

TEST_F(ProviderTest, AcceptedPinStaysInForceUntilAWrongOneIsPresented) {
  EXPECT_EQ(PresentPin("not-the-pin"), Status::WrongPin);
  EXPECT_EQ(PresentPin(""), Status::WrongPin);
  EXPECT_EQ(PresentPin(kTestTokenPin), Status::Ok);
  // Presenting the right PIN again must succeed although the token is already logged in, a state
  // in which PKCS#11 answers a further login with an error of its own.
  EXPECT_EQ(PresentPin(kTestTokenPin), Status::Ok);
  // A later silent context of the process may change the token without a PIN of its own.
  Status status = Status::Failed;
  EXPECT_TRUE(Open("A", CRYPT_NEWKEYSET | CRYPT_SILENT, &status)) << StatusName(status);
  // A wrong PIN ends the login: it never hides behind the right one presented earlier.
  EXPECT_EQ(PresentPin("not-the-pin"), Status::WrongPin);
  // The same kind of call as for "A" above, so the only difference is the login that the wrong PIN
  // ended.
  EXPECT_FALSE(Open("B", CRYPT_NEWKEYSET | CRYPT_SILENT, &status));
  EXPECT_EQ(status, Status::PinNeeded);
}

TEST_F(ProviderTest, WithoutAPinSilentContextsFailAndOthersAskTheUser) {
  Status status = Status::Ok;
  EXPECT_FALSE(Open("A", CRYPT_NEWKEYSET | CRYPT_SILENT, &status));
  EXPECT_EQ(status, Status::PinNeeded);
  // dialog.mode = none: nobody answers.
  EXPECT_FALSE(Open("A", CRYPT_NEWKEYSET, &status));
  EXPECT_EQ(status, Status::Cancelled);
  // Neither refused attempt may leave a half-made container behind.
  EXPECT_EQ(Containers(), std::vector<std::string>{});
}

TEST_F(ProviderTest, ContainersAreNamedGroupsAndTheFirstIsTheDefault) {
  ASSERT_EQ(PresentPin(kTestTokenPin), Status::Ok);
  Status status = Status::Failed;
  // CRYPT_SILENT is not needed here: with a PIN in force nobody is asked.
  ASSERT_TRUE(Open("first", CRYPT_NEWKEYSET, &status)) << StatusName(status);
  ASSERT_TRUE(Open("second", CRYPT_NEWKEYSET, &status)) << StatusName(status);
  EXPECT_FALSE(Open("first", CRYPT_NEWKEYSET, &status));
  EXPECT_EQ(status, Status::KeySetExists);
  EXPECT_FALSE(Open("missing", 0, &status));
  EXPECT_EQ(status, Status::BadKeySet);
  EXPECT_EQ(Open()->containerName(), "first");
  // An empty name selects the default container, just as no name does.
  EXPECT_EQ(Open("")->containerName(), "first");
  EXPECT_EQ(Open("second")->containerName(), "second");
  EXPECT_EQ(Containers(), (std::vector<std::string>{"first", "second"}));

  // A buffer too small says how much is needed and hands out nothing.
  auto context = Open();
  std::uint8_t small[3];
  std::size_t length = sizeof small;
  EXPECT_EQ(context->getProvParam(PP_ENUMCONTAINERS, small, length, CRYPT_FIRST), Status::MoreData);
  // Five letters of "first" and the terminating zero.
  EXPECT_EQ(length, 6u);

  // The default container created anew goes first.
  auto created = Open(std::nullopt, CRYPT_NEWKEYSET, &status);
  ASSERT_TRUE(created) << StatusName(status);
  // Created without a name, the container gets a fixed one, and it becomes the default ahead of
  // containers that are older.
  EXPECT_EQ(created->containerName(), "VQ_Tovrin");
  EXPECT_EQ(Containers(), (std::vector<std::string>{"VQ_Tovrin", "first", "second"}));
  EXPECT_FALSE(Open(std::nullopt, CRYPT_NEWKEYSET, &status));
  EXPECT_EQ(status, Status::KeySetExists);

  EXPECT_FALSE(Open("first", CRYPT_DELETEKEYSET, &status));
  // No context together with Ok means the container was deleted; the second attempt no longer
  // finds it.
  EXPECT_EQ(status, Status::Ok);
  EXPECT_FALSE(Open("first", CRYPT_DELETEKEYSET, &status));
  EXPECT_EQ(status, Status::BadKeySet);
  EXPECT_EQ(Containers(), (std::vector<std::string>{"VQ_Tovrin", "second"}));

  // The longest name accepted. One byte more is refused, which keeps every name within the
  // 256-byte buffer that enumeration promises.
  EXPECT_TRUE(Open(std::string(255, 'n'), CRYPT_NEWKEYSET, &status)) << StatusName(status);
  EXPECT_FALSE(Open(std::string(256, 'n'), CRYPT_NEWKEYSET, &status));
  EXPECT_EQ(status, Status::BadKeySet);
}

TEST_F(ProviderTest, GeneratedKeyExportsItsModulusSignsAndKeepsItsCertificate) {
  Bytes modulus = MakeSignatureKey("enrol");
  ASSERT_EQ(modulus.size(), 128u);
  EXPECT_NE(modulus.back() & 0x80, 0) << "least significant byte first: the top bit is last";

  // A new context, so the key is looked up on the token and not taken from the object that
  // generated it.
  auto context = Open("enrol");
  ASSERT_TRUE(context);
  EXPECT_EQ(context->userKey(AT_KEYEXCHANGE).status(), Status::NoKey);
  auto key = context->userKey(AT_SIGNATURE);
  ASSERT_TRUE(key);

  auto blob = ReadTwice(
      [&](std::uint8_t* d, std::size_t& n) { return key->exportKey(PUBLICKEYBLOB, d, n); });
  ASSERT_TRUE(blob);
  ASSERT_EQ(blob->size(), 148u);
  // The header fields in order take 1, 1, 2, 4, 4, 4 and 4 bytes, 20 in all; with the 128-byte
  // modulus that makes the 148 checked above.
  ByteReader header(*blob);
  EXPECT_EQ(*header.U8(), PUBLICKEYBLOB);
  EXPECT_EQ(*header.U8(), CUR_BLOB_VERSION);
  EXPECT_EQ(*header.U16LE(), 0);
  EXPECT_EQ(*header.U32LE(), CALG_RSA_SIGN);
  EXPECT_EQ(*header.U32LE(), kRsaPublicMagic);
  EXPECT_EQ(*header.U32LE(), 1024u);
  EXPECT_EQ(*header.U32LE(), 65537u);

  std::size_t length = 0;
  // Even a size query reports the missing certificate, so a caller learns of it without a buffer.
  EXPECT_EQ(key->getParam(KP_CERTIFICATE, nullptr, length, 0), Status::NotFound);

  const Bytes cert = vq::testing::CertificateForModulus(dir, modulus, "/CN=Token Holder");
  Bytes padded = cert;
  padded.resize(cert.size() + 40, 0);  // as a Base64 decode into a buffer as long as the text
  ASSERT_EQ(key->setParam(KP_CERTIFICATE, padded, 0), Status::Ok);
  auto stored = ReadTwice(
      [&](std::uint8_t* d, std::size_t& n) { return key->getParam(KP_CERTIFICATE, d, n, 0); });
  ASSERT_TRUE(stored);
  // The 40 zero bytes appended above are not stored: the certificate ends where its own encoding
  // says it does.
  EXPECT_EQ(*stored, cert);
  EXPECT_TRUE(key->matchesCertificate(cert));
  auto other = vq::testing::MakePfx(dir, "other");
  EXPECT_FALSE(key->matchesCertificate(other.certDer));
  EXPECT_EQ(key->setParam(KP_CERTIFICATE, AsBytes("not a certificate"), 0), Status::BadData);

  const Bytes digestInfo = Md5DigestInfo(0x5a);
  Bytes signature;
  ASSERT_EQ(key->signDigestInfo(digestInfo, signature), Status::Ok);
  EXPECT_EQ(signature.size(), 128u);
  EXPECT_TRUE(VerifiesWith(cert, signature, digestInfo));

  const std::string pin = std::string("--login --pin ") + kTestTokenPin;
  auto listing = Pkcs11Tool(dir, "--list-objects " + pin);
  // The object ID is a byte 2 followed by the container name. The literal is split because the "e"
  // of "enrol" is a hex digit and would otherwise be read as part of the escape.
  const std::string id =
      vq::testing::Hex(AsBytes("\x02"
                               "enrol"));
  for (const char* expected : {"Private Key Object; RSA", "Public Key Object; RSA 1024 bits",
                               "Certificate Object; type = X.509 cert", "label:      enrol",
                               "never extractable", "subject:    DN: CN=Token Holder"}) {
    EXPECT_NE(listing.output.find(expected), std::string::npos) << expected << "\n"
                                                                << listing.output;
  }
  EXPECT_NE(listing.output.find(id), std::string::npos) << id << "\n" << listing.output;
}

TEST_F(ProviderTest, KeyGenerationTakesOnlyKeySpecsAndKeepsKeysOnTheToken) {
  ASSERT_EQ(PresentPin(kTestTokenPin), Status::Ok);
  auto context = Open("c", CRYPT_NEWKEYSET);
  ASSERT_TRUE(context);
  // 3 is neither AT_KEYEXCHANGE nor AT_SIGNATURE.
  EXPECT_EQ(context->generateKey(3, 1024u << kKeyLengthShift).status(), Status::BadAlgorithm);
  EXPECT_EQ(
      context->generateKey(AT_SIGNATURE, (1024u << kKeyLengthShift) | CRYPT_EXPORTABLE).status(),
      Status::BadFlags);

  // Generating again replaces the key pair and drops the certificate of the old key.
  auto first = context->generateKey(AT_KEYEXCHANGE, 1024u << kKeyLengthShift);
  ASSERT_TRUE(first);
  std::size_t length = 0;
  Bytes oldBlob(148);
  length = oldBlob.size();
  ASSERT_EQ(first->exportKey(PUBLICKEYBLOB, oldBlob.data(), length), Status::Ok);
  // The algorithm follows type, version and a reserved field, 1 + 1 + 2 bytes, hence offset 4.
  EXPECT_EQ(ByteReader(ByteSpan(oldBlob).subspan(4)).U32LE(),
            std::optional<std::uint32_t>(CALG_RSA_KEYX));
  const Bytes cert = vq::testing::CertificateForModulus(
      dir, ByteSpan(oldBlob).subspan(kBlobHeaderSize), "/CN=Exchange");
  ASSERT_EQ(first->setParam(KP_CERTIFICATE, cert, 0), Status::Ok);
  auto second = context->generateKey(AT_KEYEXCHANGE, 1024u << kKeyLengthShift);
  ASSERT_TRUE(second);
  Bytes newBlob(148);
  length = newBlob.size();
  ASSERT_EQ(second->exportKey(PUBLICKEYBLOB, newBlob.data(), length), Status::Ok);
  EXPECT_NE(oldBlob, newBlob);
  EXPECT_EQ(second->getParam(KP_CERTIFICATE, nullptr, length, 0), Status::NotFound);
  auto listing = Pkcs11Tool(dir, std::string("--list-objects --login --pin ") + kTestTokenPin);
  std::size_t privateKeys = 0;
  for (std::size_t at = 0;
       (at = listing.output.find("Private Key Object", at)) != std::string::npos; ++at)
    ++privateKeys;
  // Counted on the token itself: the old private key must be gone, not merely hidden behind the
  // new one.
  EXPECT_EQ(privateKeys, 1u) << listing.output;
}

TEST_F(ProviderTest, SealRecordIsPrivateTakesItsCountFromTheFlagsAndIsReplaced) {
  MakeSignatureKey("sealed");
  auto context = Open("sealed");
  auto key = context->userKey(AT_SIGNATURE);
  ASSERT_TRUE(key);
  std::size_t length = 0;
  EXPECT_EQ(key->getParam(KP_TOKEN_SEAL, nullptr, length, 0), Status::NotFound);

  const Bytes record = {'s', 'e', 'a', 'l', 0, 'x', 'y'};
  // The flags carry the byte count: 5 of the 7 bytes are stored. The fifth is a zero, so the
  // record must not be treated as text that ends there.
  ASSERT_EQ(key->setParam(KP_TOKEN_SEAL, record, 5), Status::Ok);
  auto stored = ReadTwice(
      [&](std::uint8_t* d, std::size_t& n) { return key->getParam(KP_TOKEN_SEAL, d, n, 0); });
  EXPECT_EQ(stored, (Bytes{'s', 'e', 'a', 'l', 0}));
  Bytes big(65535, 0x42);
  // A much longer record replaces the short one, and the read must return its full length.
  ASSERT_EQ(key->setParam(KP_TOKEN_SEAL, big, 65535), Status::Ok);
  stored = ReadTwice(
      [&](std::uint8_t* d, std::size_t& n) { return key->getParam(KP_TOKEN_SEAL, d, n, 0); });
  EXPECT_EQ(stored, big);
  // A count of 8 exceeds the 7 bytes given.
  EXPECT_EQ(key->setParam(KP_TOKEN_SEAL, record, 8), Status::BadData);

  auto listing = Pkcs11Tool(dir, std::string("--list-objects --login --pin ") + kTestTokenPin);
  std::size_t seals = 0;
  for (std::size_t at = 0; (at = listing.output.find("VQ_Tovrin seal", at)) != std::string::npos;
       ++at)
    ++seals;
  // Two records were written, yet one object is left.
  EXPECT_EQ(seals, 1u) << listing.output;
  auto publicListing = Pkcs11Tool(dir, "--list-objects");
  // Listed without a login, the seal must not appear at all, as it is a private object.
  EXPECT_EQ(publicListing.output.find("VQ_Tovrin seal"), std::string::npos) << publicListing.output;

  ASSERT_TRUE(context->generateKey(AT_KEYEXCHANGE, 0));
  auto exchange = context->userKey(AT_KEYEXCHANGE);
  ASSERT_TRUE(exchange);
  // Only the signature key carries a seal; the exchange key refuses both writing and reading it.
  EXPECT_EQ(exchange->setParam(KP_TOKEN_SEAL, record, 5), Status::BadType);
  EXPECT_EQ(exchange->getParam(KP_TOKEN_SEAL, nullptr, length, 0), Status::BadType);

  // The seal is read only under a PIN.
  EXPECT_EQ(PresentPin("wrong"), Status::WrongPin);
  // This key was obtained while the PIN was in force. Ending the login through another context
  // takes the access away from it as well.
  EXPECT_EQ(key->getParam(KP_TOKEN_SEAL, nullptr, length, 0), Status::PinNeeded);
}

TEST_F(ProviderTest, NewPinReplacesThePinInForce) {
  auto context = Open();
  EXPECT_EQ(context->setProvParam(PP_TOKEN_NEWPIN, SecretString("next-pin"), 0), Status::PinNeeded);
  ASSERT_EQ(context->setProvParam(PP_SIGNATURE_PIN, SecretString(kTestTokenPin), 0), Status::Ok);
  EXPECT_EQ(context->setProvParam(PP_TOKEN_NEWPIN, SecretString("next-pin"), 1), Status::BadFlags);
  ASSERT_EQ(context->setProvParam(PP_TOKEN_NEWPIN, SecretString("next-pin"), 0), Status::Ok);
  // The old PIN now counts as wrong and so ends the login; the next line has to log in again with
  // the new one.
  EXPECT_EQ(PresentPin(kTestTokenPin), Status::WrongPin);
  EXPECT_EQ(PresentPin("next-pin"), Status::Ok);
  // A login from outside the process shows that the PIN changed on the token and not just in what
  // the process remembers.
  EXPECT_EQ(Pkcs11Tool(dir, "--list-objects --login --pin next-pin").exitCode, 0);
  EXPECT_EQ(context->setProvParam(PP_TOKEN_NEWPIN, SecretString("x"), 0), Status::WrongPin)
      << "SoftHSM2 takes PINs of 4 to 255 bytes";
}

// A PRIVATEKEYBLOB as the PFX import builds it: the private exponent left as zeros.
Bytes PrivateKeyBlob(EVP_PKEY* key, std::uint32_t algorithm, bool zeroPrivateExponent) {
  // Returns one key number least significant byte first, padded with zeros to the given width.
  // OpenSSL allocates the number because bn starts out null, so it has to be freed here.
  auto component = [&](const char* name, std::size_t width) {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    Bytes out(width, 0);
    BN_bn2lebinpad(bn, out.data(), static_cast<int>(width));
    BN_free(bn);
    return out;
  };
  // Modulus and private exponent take m bytes, the five parts derived from the primes k each. For
  // 1024 bits that is 20 + 128 + 5 * 64 + 128 = 596 bytes, for 512 bits 308.
  const std::size_t m = static_cast<std::size_t>(EVP_PKEY_get_bits(key)) / 8, k = m / 2;
  ByteWriter blob;
  blob.U8(PRIVATEKEYBLOB).U8(CUR_BLOB_VERSION).U16LE(0).U32LE(algorithm);
  blob.U32LE(kRsaPrivateMagic).U32LE(static_cast<std::uint32_t>(m * 8)).U32LE(65537);
  blob.Append(component(OSSL_PKEY_PARAM_RSA_N, m));
  blob.Append(component(OSSL_PKEY_PARAM_RSA_FACTOR1, k));
  blob.Append(component(OSSL_PKEY_PARAM_RSA_FACTOR2, k));
  blob.Append(component(OSSL_PKEY_PARAM_RSA_EXPONENT1, k));
  blob.Append(component(OSSL_PKEY_PARAM_RSA_EXPONENT2, k));
  blob.Append(component(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, k));
  if (zeroPrivateExponent) {
    // The field keeps its full width, so the blob has the same size and layout with or without the
    // exponent.
    blob.Zeros(m);
  } else {
    blob.Append(component(OSSL_PKEY_PARAM_RSA_D, m));
  }
  return blob.Finish();
}

TEST_F(ProviderTest, PrivateKeyBlobImportsAsATokenKeyThatSigns) {
  for (int bits : {512, 1024}) {
    SCOPED_TRACE(bits);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> rsa(
        EVP_RSA_gen(static_cast<unsigned>(bits)), EVP_PKEY_free);
    ASSERT_TRUE(rsa);
    const Bytes blob = PrivateKeyBlob(rsa.get(), CALG_RSA_SIGN, true);
    ASSERT_EQ(blob.size(), bits == 512 ? 308u : 596u);

    ASSERT_EQ(PresentPin(kTestTokenPin), Status::Ok);
    Status status = Status::Failed;
    // The second round removes the first round's container, so just one key pair is left for the
    // listing at the end. Open also succeeds on a token without containers, so in the first round
    // the delete has nothing to remove and its status is ignored.
    if (Open()) Open(std::nullopt, CRYPT_DELETEKEYSET);
    auto context = Open(std::nullopt, CRYPT_NEWKEYSET, &status);
    ASSERT_TRUE(context) << StatusName(status);
    auto imported = context->importPrivateKey(blob, 0);
    ASSERT_TRUE(imported) << StatusName(imported.status());
    EXPECT_EQ(imported->keySpec(), AT_SIGNATURE);

    // The temporary context is gone after this line; the key goes on working because it shares
    // ownership of the context's state.
    auto key = Open()->userKey(AT_SIGNATURE);
    ASSERT_TRUE(key);
    const Bytes digestInfo = Md5DigestInfo(0x11);
    Bytes signature;
    ASSERT_EQ(key->signDigestInfo(digestInfo, signature), Status::Ok);
    // Recovering the digest with the original key shows that the exponent completed from the
    // primes belongs to that key.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> verify(
        EVP_PKEY_CTX_new(rsa.get(), nullptr), EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_verify_recover_init(verify.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(verify.get(), RSA_PKCS1_PADDING), 1);
    Bytes recovered(signature.size());
    // Holds the buffer size going in and the recovered length coming out, which is shorter once
    // the padding is removed.
    std::size_t recoveredLength = recovered.size();
    ASSERT_EQ(EVP_PKEY_verify_recover(verify.get(), recovered.data(), &recoveredLength,
                                      signature.data(), signature.size()),
              1);
    recovered.resize(recoveredLength);
    EXPECT_EQ(recovered, digestInfo);
  }
  auto listing = Pkcs11Tool(dir, std::string("--list-objects --login --pin ") + kTestTokenPin);
  // Imported, so not "never extractable"; but sensitive, and not extractable either.
  EXPECT_NE(listing.output.find("Access:     sensitive"), std::string::npos) << listing.output;
  EXPECT_EQ(listing.output.find("extractable"), std::string::npos) << listing.output;
  EXPECT_EQ(listing.output.find("Private Key Object; RSA",
                                listing.output.find("Private Key Object; RSA") + 1),
            std::string::npos)
      << "one key pair left: " << listing.output;
}

TEST_F(ProviderTest, PrivateKeyBlobsThatAreNotOneKeyAreRefused) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> rsa(EVP_RSA_gen(512), EVP_PKEY_free);
  const Bytes good = PrivateKeyBlob(rsa.get(), CALG_RSA_KEYX, false);
  ASSERT_EQ(PresentPin(kTestTokenPin), Status::Ok);
  auto context = Open("k", CRYPT_NEWKEYSET);
  ASSERT_TRUE(context);
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  // Each case flips bits in one byte. With 512 bits the modulus takes bytes 20 to 83 and the
  // 32-byte parts follow: the first prime starts at 84, and the coefficient, after four parts, at
  // 84 + 4 * 32 = 212.
  for (const Case& c :
       {Case{"type", 0, PUBLICKEYBLOB}, Case{"magic", 8, 'X'}, Case{"algorithm", 5, 0x66},
        Case{"prime", 20 + 64 + 3, 0x99}, Case{"coefficient", 20 + 64 + 4 * 32 + 1, 0x99}}) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    bad[c.offset] ^= c.value;
    EXPECT_EQ(context->importPrivateKey(bad, 0).status(), Status::BadData);
  }
  // One byte short of the length that the header's key size calls for.
  EXPECT_EQ(context->importPrivateKey(ByteSpan(good).first(good.size() - 1), 0).status(),
            Status::BadData);
  // The unchanged blob is accepted in the same context, so the refusals above were due to the
  // altered bytes and left the container usable.
  auto key = context->importPrivateKey(good, 0);
  ASSERT_TRUE(key) << StatusName(key.status());
  EXPECT_EQ(key->keySpec(), AT_KEYEXCHANGE);
}

TEST_F(ProviderTest, AnotherTokenDirectoryReinitialisesTheModuleWhenNoContextIsOpen) {
  ASSERT_EQ(PresentPin(kTestTokenPin), Status::Ok);
  // The temporary context closes at the end of this statement. An open one would keep the module
  // on this directory.
  ASSERT_TRUE(Open("here", CRYPT_NEWKEYSET));
  vq::testing::TempDir otherDir;
  {
    settings::ScopedOverride other(vq::testing::SoftTokenToml(otherDir));
    EXPECT_EQ(Containers(), std::vector<std::string>{});
    // Holding this context ties the module to the other directory, so asking for the first one
    // again must give Busy instead of pulling the token from under it.
    auto held = Open();
    ASSERT_TRUE(held);
    settings::ScopedOverride back(vq::testing::SoftTokenToml(dir));
    Status status = Status::Ok;
    EXPECT_FALSE(Open(std::nullopt, CRYPT_SILENT, &status));
    EXPECT_EQ(status, Status::Busy);
  }
  // At the end of the block the held context and both overrides are gone, so the module can return
  // to the first directory, where the container still lies.
  EXPECT_EQ(Containers(), std::vector<std::string>{"here"});
  // The login did not survive the change of token.
  Status status = Status::Ok;
  EXPECT_FALSE(Open("there", CRYPT_NEWKEYSET | CRYPT_SILENT, &status));
  EXPECT_EQ(status, Status::PinNeeded);
}

TEST_F(ProviderTest, KeyProviderLinkSignsWithTheNamedContainersKey) {
  Bytes modulus = MakeSignatureKey("linked");
  const Bytes cert = vq::testing::CertificateForModulus(dir, modulus, "/CN=Linked");
  const Bytes digestInfo = Md5DigestInfo(0x33);
  // With no container named, the default one is used; "linked" is the only container, so this and
  // the call that names it reach the same key.
  auto signature = SignDigestInfoWithProvider(u"BELMOR VELNARD CSP1.0.0", std::nullopt,
                                              AT_SIGNATURE, digestInfo);
  ASSERT_TRUE(signature);
  EXPECT_TRUE(VerifiesWith(cert, *signature, digestInfo));
  EXPECT_TRUE(
      SignDigestInfoWithProvider(u"BELMOR VELNARD CSP1.0.0", u"linked", AT_SIGNATURE, digestInfo));
  // The container holds only a signature key, so asking for the other key spec gives no signature.
  EXPECT_FALSE(SignDigestInfoWithProvider(u"BELMOR VELNARD CSP1.0.0", std::nullopt, AT_KEYEXCHANGE,
                                          digestInfo));
  EXPECT_FALSE(SignDigestInfoWithProvider(u"Other CSP", std::nullopt, AT_SIGNATURE, digestInfo));
  // No PIN in force and nobody to ask: no signature.
  EXPECT_EQ(PresentPin("wrong"), Status::WrongPin);
  EXPECT_FALSE(SignDigestInfoWithProvider(u"BELMOR VELNARD CSP1.0.0", std::nullopt, AT_SIGNATURE,
                                          digestInfo));
}

}  // namespace
}  // namespace vq::provider
