#include "alglib/subject_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "alglib/x509_table.h"
#include "platform/settings/settings.h"
#include "tests/testing/fixtures.h"

namespace vq::alglib {
namespace {

using testing::MakePfx;
using testing::PfxOptions;
using testing::TempDir;

Bytes CertificateWithSubject(const TempDir& dir, const std::string& name,
                             const std::string& subject) {
  PfxOptions options;
  options.subject = subject;
  return MakePfx(dir, name, options).certDer;
}

struct Lookup {
  bool found = false;
  int length = 0;
  std::string text;  // the buffer up to its first zero byte
};

Lookup LookUp(ByteSpan der, const char* name, int room = 100) {
  Lookup result;
  char buffer[120] = {};
  result.length = room;
  result.found = GetSubjectFieldText(der, name, buffer, result.length);
  result.text = buffer;
  return result;
}

TEST(SubjectFieldTest, ReadsTheAttributeOrReportsItAbsent) {
  TempDir dir;
  const Bytes bound = CertificateWithSubject(dir, "bound", "/CN=Machine/SN=WD-WX11A 7788");
  const Bytes plain = CertificateWithSubject(dir, "plain", "/CN=No Surname");
  const Bytes longer = CertificateWithSubject(dir, "long", "/CN=L/SN=" + std::string(150, 'x'));
  const Bytes garbage(bound.begin() + 10, bound.end());

  const struct {
    const char* name;
    ByteSpan der;
    const char* field;
    bool found;
    int length;
    std::string text;
  } cases[] = {
      {"present", bound, "SN", true, 13, "WD-WX11A 7788"},
      {"long name of the same attribute", bound, "surname", true, 13, "WD-WX11A 7788"},
      {"another attribute", bound, "CN", true, 7, "Machine"},
      {"absent", plain, "SN", true, -1, ""},
      {"longer than the buffer", longer, "SN", true, 99, std::string(99, 'x')},
      {"unknown name", bound, "NoSuchAttribute", false, 100, ""},
      {"not a certificate", garbage, "SN", false, 100, ""},
      {"no bytes", ByteSpan(), "SN", false, 100, ""},
      {"no name", bound, nullptr, false, 100, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Lookup got = LookUp(c.der, c.field);
    EXPECT_EQ(got.found, c.found);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.text, c.text);
  }
}

TEST(SubjectFieldTest, CopiesOnlyWhatTheCallerHasRoomFor) {
  TempDir dir;
  const Bytes der = CertificateWithSubject(dir, "c", "/CN=C/SN=ABCDEFGH");
  EXPECT_EQ(LookUp(der, "SN", 3).text, "ABC");
  EXPECT_EQ(LookUp(der, "SN", 3).length, 8);
  EXPECT_EQ(LookUp(der, "SN", 1000).text, "ABCDEFGH");  // never past the 100-byte field

  int length = 100;
  EXPECT_TRUE(GetSubjectFieldText(der, "SN", nullptr, length));
  EXPECT_EQ(length, 8);
}

TEST(SubjectFieldTest, FailsWithoutTheLibraryAndLeavesTheTableUnbound) {
  TempDir dir;
  const Bytes der = CertificateWithSubject(dir, "c", "/CN=C/SN=ABC");
  {
    settings::ScopedOverride missing("[alglib]\nfile = \"libvq-missing-alglib.so\"\n");
    EXPECT_FALSE(LookUp(der, "SN").found);
  }
  EXPECT_TRUE(LookUp(der, "SN").found);
  auto lock = X509TableLock();
  EXPECT_FALSE(CurrentX509Table(lock).library);
  EXPECT_EQ(CurrentX509Table(lock).d2i_X509, nullptr);
}

TEST(SubjectFieldTest, BindsTheTableByItsCurrentNames) {
  auto lock = X509TableLock();
  LoadX509Table(lock);
  const X509Table& table = CurrentX509Table(lock);
  for (std::size_t i = 0; i < kX509EntryCount; ++i) {
    const X509EntryName& entry = X509EntryNames()[i];
    SCOPED_TRACE(entry.name);
    // Only the memory-debugging control is gone from OpenSSL 3 altogether.
    EXPECT_EQ(table.addresses[i] == nullptr, std::strcmp(entry.name, "CRYPTO_mem_ctrl") == 0);
  }
  FreeX509Table(lock);
  EXPECT_FALSE(CurrentX509Table(lock).library);
  EXPECT_EQ(CurrentX509Table(lock).addresses[1], nullptr);
}

TEST(SubjectFieldTest, ConcurrentLookupsNeverReleaseTheTableUnderOneAnother) {
  TempDir dir;
  const Bytes first = CertificateWithSubject(dir, "a", "/CN=A/SN=first-machine");
  const Bytes second = CertificateWithSubject(dir, "b", "/CN=B/SN=second-machine");
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Bytes& der = t % 2 == 0 ? first : second;
      const std::string expected = t % 2 == 0 ? "first-machine" : "second-machine";
      for (int i = 0; i < kRounds; ++i) {
        const Lookup got = LookUp(der, "SN");
        if (!got.found || got.text != expected) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace vq::alglib
