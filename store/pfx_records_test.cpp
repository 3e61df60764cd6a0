/*
 * Drives the import, lookup, listing and deletion of PFX records and checks the result codes, the
 * stored texts and, through direct SQLite queries, the rows left in the database. The tests
 * usually build a PFX for a chosen subject, import it, and then look it up under the CID that this
 * subject should give. Configure scripts the answers to the overwrite question, used up in order,
 * so the number of imports that ask matters. Some tests write keys or values past the import, to
 * set up records it would not make itself. The last one forks two processes that write to one
 * store.
 */
#include "store/pfx_records.h"

#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry/registry.h"
#include "platform/text/local_text.h"
#include "store/seal_records.h"
#include "store/store_records.h"
#include "store/testing/store_fixture.h"

namespace vq::store {
namespace {

using testing::StoreTest;
using testing::WithLineBreaks;

TEST_F(StoreTest, ReimportAsksAndOnlyAYesOverwrites) {
  const std::string first = PfxText("a");
  const std::string second = WithLineBreaks(first);  // the same certificate, another text
  const struct {
    const char* answers;
    int result;
    bool replaced;
  } cases[] = {
      {R"(["yes"])", 0, true},
      {R"(["no"])", 1, false},
      {R"([])", 1, false},         // nobody answered
      {R"(["maybe"])", 1, false},  // a dialog that failed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    // A record left by the previous case would make the first import ask and use up the only
    // answer, so the record is deleted for each case. That result is ignored because the first
    // case has nothing to delete.
    Configure(c.answers);
    (void)DeleteRegKeyByCID("Test Signer");
    // The first import asks nothing, so the scripted answer is left for the second.
    ASSERT_EQ(Number(ImportPFXToReg(first, Pass())), 0);
    // Any outcome but a clear yes ends as Declined (1), an unanswered or failed dialog included,
    // and the old text must then still be there.
    EXPECT_EQ(Number(ImportPFXToReg(second, Pass())), c.result);
    EXPECT_EQ(GetPFXByCID("Test Signer"), c.replaced ? second : first);
  }
}

TEST_F(StoreTest, CertificatesWhoseNamesAgreeUpToTheAmpersandShareARecord) {
  // Both names are cut at the "&" to "Alice", so the second import meets the first one's PFX
  // although the certificates differ. It takes the "no" and returns 1; the repeat takes the "yes"
  // and replaces the text.
  Configure(R"(["no", "yes"])");
  const std::string one = PfxText("one", Subject("/CN=Alice&1001"));
  const std::string two = PfxText("two", Subject("/CN=Alice&2002"));
  ASSERT_EQ(Number(ImportPFXToReg(one, Pass())), 0);
  EXPECT_EQ(Number(ImportPFXToReg(two, Pass())), 1);
  EXPECT_EQ(GetPFXByCID("Alice"), one);
  EXPECT_EQ(Number(ImportPFXToReg(two, Pass())), 0);
  EXPECT_EQ(GetPFXByCID("Alice"), two);
  EXPECT_EQ(GetAllCID(), "Alice");
}

TEST_F(StoreTest, TheCidIsTheDisplayNameCutTo127BytesThenAtTheAmpersand) {
  const std::string han = "中";  // three bytes in UTF-8
  std::string h42;
  for (int i = 0; i < 42; ++i) h42 += han;  // 126 bytes
  // In the fifth case the name has 2 + 126 = 128 bytes. A cut at 127 would split the last
  // three-byte character, so the whole character goes and 2 + 41 * 3 = 125 bytes remain; substr(3)
  // builds this by dropping one of the equal characters.
  const struct {
    std::string subject;
    std::string cid;
  } cases[] = {
      {"/CN=Bob&123", "Bob"},
      {"/CN=Carol Smith", "Carol Smith"},
      {"/CN=" + h42 + "a&b", h42 + "a"},       // exactly 127 bytes, the "&" beyond the cut
      {"/CN=" + h42 + "bc", h42 + "b"},        // 128 bytes cut to 127
      {"/CN=ab" + h42, "ab" + h42.substr(3)},  // never inside a character: 125 bytes
      {"/O=Org Only/C=CN", "Org Only"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    const std::string text = PfxText("c" + std::to_string(n++), Subject(c.subject));
    ASSERT_EQ(Number(ImportPFXToReg(text, Pass())), 0);
    EXPECT_EQ(GetPFXByCID(c.cid), text);
    EXPECT_LE(c.cid.size(), kCidMaxBytes);
  }
  // GetAllCID gives no list at all when a name exceeds kCidMaxBytes, so getting one here shows
  // that names of exactly 127 bytes still pass.
  auto all = GetAllCID();
  ASSERT_TRUE(all);
  EXPECT_NE(all->find(h42 + "a"), std::string::npos);
}

TEST_F(StoreTest, ACidThatCouldAddressAnotherKeyIsRefused) {
  // The first name is empty once cut at the "&". In the second, the subject syntax reads the
  // doubled backslash as one, which makes the name a\b.
  for (const char* subject : {"/CN=&Leading", "/CN=a\\\\b"}) {
    SCOPED_TRACE(subject);
    EXPECT_EQ(Number(ImportPFXToReg(PfxText("bad", Subject(subject)), Pass())), -1);
  }
  // Nothing was written anywhere: not into the store root, not as nested keys.
  EXPECT_FALSE(GetAllCID());
  // Rows are counted in the table itself, since a value written under nested keys would not show
  // up in a lookup by CID. This has to come before the test writes its own nested key below.
  EXPECT_EQ(Sqlite("SELECT count(*) FROM reg_values"), "0\n");
  EXPECT_FALSE(GetPFXByCID("a\\b"));
  EXPECT_FALSE(GetPFXByCID(""));
  // Nor can a lookup reach the store root or a nested key written by someone else.
  auto nested = registry::Key::Create(registry::HKEY_LOCAL_MACHINE, R"(SOFTWARE\VQTEMPKEY\x\y)");
  // A PFX value really exists at x\y, so the failed lookups below come from refusing the CID and
  // not from an absent value.
  ASSERT_TRUE(nested);
  ASSERT_EQ(nested->SetValue("PFX", "nested"), registry::Status::Ok);
  // The store root gets a PFX value of its own: an empty CID that resolved to the root would find
  // it.
  ASSERT_EQ(registry::Key::Open(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\VQTEMPKEY")
                ->SetValue("PFX", "root"),
            registry::Status::Ok);
  EXPECT_FALSE(GetPFXByCID("x\\y"));
  EXPECT_FALSE(ReadRegValue("", ValueKind::Pfx));
  // Deletion reports -32, as for a CID that holds nothing, because neither value is found under
  // such a name.
  EXPECT_EQ(Number(DeleteRegKeyByCID("x\\y")), -32);
  EXPECT_EQ(Number(ImportSealToReg("x\\y", "seal")), -31);
}

// Under GBK and GB18030 a name such as 陳誠 or 王衆 ends in the byte 0x5C; it is a character of
// the name, not a backslash, so the record is stored under it and found again.
TEST_F(StoreTest, NamesWhoseTrailBytesAre0x5CAreStored) {
  const struct {
    const char* codePage;
    const char* name;
  } cases[] = {{"GBK", "陳誠"}, {"GBK", "王衆"}, {"GB18030", "謀診禱"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.codePage) + " " + c.name);
    Configure("[]", std::string("codepage = \"") + c.codePage + "\"\n");
    // The store functions take local code-page text, so the expected CID is the UTF-8 name recoded
    // to the page configured for this case.
    const std::string cid = text::Recode(c.name, "UTF-8", c.codePage);
    // Guards the test data: without a 0x5C byte in the recoded name the case would prove nothing.
    ASSERT_NE(cid.find('\\'), std::string::npos);
    const std::string pfx =
        PfxText("gbk" + std::to_string(n++), Subject(std::string("/CN=") + c.name));
    ASSERT_EQ(Number(ImportPFXToReg(pfx, Pass())), 0);
    EXPECT_EQ(GetPFXByCID(cid), pfx);
    EXPECT_EQ(Number(ImportSealToReg(cid, "seal")), 0);
    EXPECT_EQ(GetSealByCID(cid), "seal");
    const auto all = GetAllCID();
    ASSERT_TRUE(all);
    EXPECT_NE(all->find(cid), std::string::npos);
    EXPECT_EQ(Number(DeleteRegKeyByCID(cid)), 0);
    EXPECT_FALSE(GetPFXByCID(cid));
  }
  // A real backslash is still refused under a double-byte code page.
  Configure("[]", "codepage = \"GBK\"\n");
  EXPECT_EQ(Number(ImportPFXToReg(PfxText("slash", Subject("/CN=誠\\\\x")), Pass())), -1);
}

TEST_F(StoreTest, WhatIsNotAPfxOrDoesNotOpenIsRefusedAndWritesNothing) {
  vq::testing::PfxFixture f = vq::testing::MakePfx(dir, "p");
  const std::string pfx = codec::Base64Encode(f.pfx);
  EXPECT_EQ(Number(ImportPFXToReg("", Pass())), -20);  // a text that converted to nothing
  // An empty password is tried like any other and fails as a wrong one (-12), not as a bad PFX
  // (-20).
  EXPECT_EQ(Number(ImportPFXToReg(pfx, Pass(u""))), -12);
  EXPECT_EQ(Number(ImportPFXToReg("plain text, not Base64 of anything", Pass())), -20);
  EXPECT_EQ(Number(ImportPFXToReg(codec::Base64Encode(f.certDer), Pass())),
            -20);  // a certificate alone
  EXPECT_EQ(Number(ImportPFXToReg(pfx, Pass(u"wrong"))), -12);
  EXPECT_FALSE(GetAllCID());  // the store root was never made
  // The same PFX goes in with the right password, so the refusals above were due to their inputs
  // and not to the fixture.
  EXPECT_EQ(Number(ImportPFXToReg(pfx, Pass())), 0);
}

TEST_F(StoreTest, TheStoredTextComesBackByteForByteWhateverTheLetterCase) {
  // The import decodes the text only to check it and find the CID; what it stores is the text as
  // given, so line breaks and trailing blanks must survive.
  const std::string text = WithLineBreaks(PfxText("d", Subject("/CN=Dora Case"))) + "\n  ";
  ASSERT_EQ(Number(ImportPFXToReg(text, Pass())), 0);
  for (const char* cid : {"Dora Case", "DORA CASE", "dora case"}) {
    SCOPED_TRACE(cid);
    EXPECT_EQ(GetPFXByCID(cid), text);
  }
  // Lookup ignores case, but the list keeps the spelling from the import, whatever spelling later
  // lookups used.
  EXPECT_EQ(GetAllCID(), "Dora Case");  // listed as created
  EXPECT_FALSE(GetPFXByCID("Dora"));
  EXPECT_EQ(Number(DeleteRegKeyByCID("dORA cASE")), 0);
  EXPECT_FALSE(GetPFXByCID("Dora Case"));
}

TEST_F(StoreTest, AllCidsInEnumerationOrderAndEveryRecordListed) {
  EXPECT_FALSE(GetAllCID());  // no store root yet
  for (const char* cn : {"Bob", "alice", "Carol"})
    ASSERT_EQ(Number(ImportPFXToReg(PfxText(cn, Subject(std::string("/CN=") + cn)), Pass())), 0);
  // A record with only a seal and an empty one are listed too.
  ASSERT_EQ(WriteRegValue("Dave", ValueKind::Seal, "seal"), StoreWrite::Ok);
  // The list is made from key names, not from values, so a key without a PFX or a seal appears in
  // it.
  ASSERT_TRUE(registry::Key::Create(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\VQTEMPKEY\\Eve"));
  // The order ignores case and the order of import: comparing bytes would put "Bob" before
  // "alice".
  EXPECT_EQ(GetAllCID(), "alice&Bob&Carol&Dave&Eve");
  for (const char* cid : {"alice", "Bob", "Carol", "Dave"})
    EXPECT_EQ(Number(DeleteRegKeyByCID(cid)), 0);
  EXPECT_EQ(Number(DeleteRegKeyByCID("Eve")), -32);  // no value: it stays
  EXPECT_EQ(GetAllCID(), "Eve");
  // DeleteRegKeyByCID refuses a record without values, so the empty key has to be removed through
  // the registry directly.
  ASSERT_EQ(
      registry::Key::Open(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\VQTEMPKEY")->DeleteSubkey("Eve"),
      registry::Status::Ok);
  // A root without records gives an empty text, while a missing root gives none, as at the start
  // of this test.
  EXPECT_EQ(GetAllCID(), "");  // an empty store root
}

TEST_F(StoreTest, AListWithANameLongerThanACidFailsWhole) {
  ASSERT_EQ(WriteRegValue("short", ValueKind::Seal, "s"), StoreWrite::Ok);
  // One byte over the 127 of a CID, and created directly because an import would have cut the
  // name. The valid "short" beside it must not come back as a partial list.
  ASSERT_TRUE(registry::Key::Create(registry::HKEY_LOCAL_MACHINE,
                                    "SOFTWARE\\VQTEMPKEY\\" + std::string(128, 'x')));
  EXPECT_FALSE(GetAllCID());
}

TEST_F(StoreTest, DeleteNeedsAValueAndTakesTheWholeRecord) {
  EXPECT_EQ(Number(DeleteRegKeyByCID("nobody")), -32);
  EXPECT_EQ(Number(DeleteRegKeyByCID("")), -32);
  ASSERT_EQ(WriteRegValue("SealOnly", ValueKind::Seal, "seal"), StoreWrite::Ok);
  EXPECT_EQ(Number(DeleteRegKeyByCID("SealOnly")), 0);
  EXPECT_FALSE(GetSealByCID("SealOnly"));

  const std::string text = PfxText("f", Subject("/CN=Frank"));
  ASSERT_EQ(Number(ImportPFXToReg(text, Pass())), 0);
  ASSERT_EQ(Number(ImportSealToReg("Frank", "seal text")), 0);
  // One call removes both values, since the whole key of the record is deleted; the repeat below
  // then finds nothing and gives -32.
  EXPECT_EQ(Number(DeleteRegKeyByCID("Frank")), 0);
  EXPECT_FALSE(GetPFXByCID("Frank"));
  EXPECT_FALSE(GetSealByCID("Frank"));
  EXPECT_EQ(Number(DeleteRegKeyByCID("Frank")), -32);
  EXPECT_EQ(Sqlite("SELECT count(*) FROM reg_values"), "0\n");
}

TEST_F(StoreTest, AFailedOverwriteKeepsTheOldText) {
  Configure(R"(["yes"])");
  const std::string first = PfxText("g");
  ASSERT_EQ(Number(ImportPFXToReg(first, Pass())), 0);
  // From now on the database refuses every new or changed value, as a full disk would.
  Sqlite(
      "CREATE TRIGGER full_i BEFORE INSERT ON reg_values BEGIN SELECT RAISE(ABORT, 'full'); END;"
      "CREATE TRIGGER full_u BEFORE UPDATE ON reg_values BEGIN SELECT RAISE(ABORT, 'full'); END;");
  // The record exists, so the import asks, gets the "yes" and goes on to the write, which the
  // trigger aborts: -30.
  EXPECT_EQ(Number(ImportPFXToReg(WithLineBreaks(first), Pass())), -30);
  // The triggers do not block deletes, so an overwrite that removed the old value in a step of its
  // own would be caught here.
  EXPECT_EQ(GetPFXByCID("Test Signer"), first);
}

TEST_F(StoreTest, PfxRecordOperationsUsedByOtherParts) {
  const std::string text = PfxText("h", Subject("/CN=Hana"));
  ASSERT_EQ(Number(ImportPFXToReg(text, Pass())), 0);
  std::size_t size = 0;
  // Without a buffer the call only reports the size, which is the text's length with no terminator
  // counted.
  ASSERT_TRUE(ReadRegPFX("hana", std::nullopt, size));
  EXPECT_EQ(size, text.size());
  std::vector<char> small(size);
  // One byte too few must fail rather than give a cut text.
  std::size_t room = small.size() - 1;
  EXPECT_FALSE(ReadRegPFX("Hana", std::span<char>(small), room));
  std::vector<char> buf(size + 1, '\0');
  // `room` goes in as the buffer's capacity and comes out as the length of the text, which is why
  // the comparison below uses it and not buf.size().
  room = buf.size();
  ASSERT_TRUE(ReadRegPFX("Hana", std::span<char>(buf), room));
  EXPECT_EQ(std::string(buf.data(), room), text);
  EXPECT_FALSE(ReadRegPFX("Nobody", std::nullopt, size));

  EXPECT_TRUE(RegValueExists(kStoreRoot, "Hana", ValueKind::Pfx));
  EXPECT_FALSE(RegValueExists(kStoreRoot, "Hana", ValueKind::Seal));
  EXPECT_FALSE(RegValueExists(kStoreRoot, "Hana", static_cast<ValueKind>(3)));
  EXPECT_FALSE(RegValueExists("SOFTWARE\\Other", "Hana", ValueKind::Pfx));

  // A missing record gives NotFound, whereas a missing value in an existing record gives Ok, as
  // the calls below show.
  EXPECT_EQ(DeleteRegValue("Nobody", ValueKind::Pfx), registry::Status::NotFound);
  EXPECT_EQ(DeleteRegValue("Hana", static_cast<ValueKind>(3)),
            registry::Status::Ok);  // opened, nothing removed
  EXPECT_EQ(GetPFXByCID("Hana"), text);
  EXPECT_EQ(DeleteRegValue("Hana", ValueKind::Seal),
            registry::Status::Ok);  // no such value: still Ok
  EXPECT_EQ(DeleteRegValue("Hana", ValueKind::Pfx), registry::Status::Ok);
  EXPECT_FALSE(GetPFXByCID("Hana"));
  // With the old PFX gone, a re-import asks nothing.
  EXPECT_EQ(Number(ImportPFXToReg(text, Pass())), 0);
}

TEST_F(StoreTest, TwoProcessesImportingAtOnceKeepEveryRecordWhole) {
  constexpr int kEach = 3, kRounds = 6;
  // The PFX texts are built before the fork, so both children and the comparing parent hold the
  // same ones.
  std::vector<std::string> texts[2];
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kEach; ++i) {
      const std::string cn = "P" + std::to_string(c) + "-" + std::to_string(i);
      texts[c].push_back(PfxText(cn, Subject("/CN=" + cn)));
    }
  const std::string shared = PfxText("shared", Subject("/CN=Shared"));
  std::string answers = "[";
  // Makes 3 * 6 * 2 + 1 = 37 answers. The PFX imports of one child ask at most 21 times: 3 * 5 for
  // its own records after the first round, and up to 6 for the shared one.
  for (int i = 0; i < kEach * kRounds * 2; ++i) answers += "\"yes\",";
  answers += "\"yes\"]";
  Configure(answers);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // Failures are counted and passed on through the exit status, because a test expectation
      // failing in the child would not reach the parent's results.
      int failures = 0;
      for (int round = 0; round < kRounds; ++round) {
        for (const auto& t : texts[c])
          if (Number(ImportPFXToReg(t, Pass())) != 0) ++failures;
        if (Number(ImportPFXToReg(shared, Pass())) != 0) ++failures;
        if (Number(ImportSealToReg("Shared", "seal " + std::to_string(c))) != 0) ++failures;
      }
      // _exit skips the exit handlers and destructors inherited from the parent, which has to go
      // on using the fixture.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(GetPFXByCID("P" + std::to_string(c) + "-" + std::to_string(i)), texts[c][i]);
  EXPECT_EQ(GetPFXByCID("Shared"), shared);
  auto seal = GetSealByCID("Shared");
  ASSERT_TRUE(seal);
  // Either child may write last, so both seals are right, but a mixture or a damaged text is not.
  EXPECT_TRUE(*seal == "seal 0" || *seal == "seal 1") << *seal;
  EXPECT_EQ(GetAllCID(), "P0-0&P0-1&P0-2&P1-0&P1-1&P1-2&Shared");
  EXPECT_EQ(Sqlite("PRAGMA integrity_check"), "ok\n");
}

}  // namespace
}  // namespace vq::store
