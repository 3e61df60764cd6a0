// The credential store with 10, 1 000 and 10 000 records: PFX import, lookup by CID, seal import
// and the list of all CIDs through the store members, beside the same work done with raw SQLite
// statements in the same run (one flat table keyed by CID without regard to case, one connection
// held open, prepared statements, the same WAL and synchronous settings, one transaction per
// change).
//
// "ours" calls the store functions, "member" the members through IDispatch (automation strings in
// and out). They pay for what the store promises and the flat table does not: the registry's
// layout (HKEY_LOCAL_MACHINE\SOFTWARE\VQTEMPKEY\CID, names folded through the local code page),
// its layout check, and a test that the registry file is still the one the connection has open.
// Goals are by CPU time: a write's wall time is mostly the wait for the disk, alike for both.
#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/member_dispatch.h"
#include "bench/ratio_report.h"
#include "codec/base64.h"
#include "platform/crypto/pfx.h"
#include "platform/settings/settings.h"
#include "result_codes/result_codes.h"
#include "store/pfx_records.h"
#include "store/seal_records.h"
#include "store/store_records.h"
#include "tests/testing/fixtures.h"

namespace {

using vq::store::ValueKind;

constexpr const char* kSeal = "R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=";

std::string Cid(std::int64_t i) {
  return "Record " + std::to_string(i);
}

// One PFX for every record (records differ only by CID) and one whose certificate names a CID
// that no record has, for the imports.
struct Material {
  vq::testing::TempDir dir;
  std::string recordText;
  std::string importText;
  Material() {
    recordText = vq::codec::Base64Encode(vq::testing::MakePfx(dir, "record").pfx);
    vq::testing::PfxOptions o;
    o.subject = "/CN=Imported";
    importText = vq::codec::Base64Encode(vq::testing::MakePfx(dir, "import", o).pfx);
  }
};
Material& Shared() {
  static Material m;
  return m;
}

// The flat-table peer.
class RawStore {
 public:
  explicit RawStore(const std::string& file) {
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec(
        "CREATE TABLE IF NOT EXISTS records (cid TEXT PRIMARY KEY COLLATE NOCASE, pfx BLOB, "
        "seal BLOB)");
    exists_ = Prepare("SELECT pfx IS NOT NULL, seal IS NOT NULL FROM records WHERE cid = ?1");
    putPfx_ = Prepare(
        "INSERT INTO records(cid, pfx) VALUES(?1, ?2) "
        "ON CONFLICT(cid) DO UPDATE SET pfx = excluded.pfx");
    putSeal_ = Prepare("UPDATE records SET seal = ?2 WHERE cid = ?1");
    getPfx_ = Prepare("SELECT pfx FROM records WHERE cid = ?1");
    all_ = Prepare("SELECT cid FROM records ORDER BY cid");
    del_ = Prepare("DELETE FROM records WHERE cid = ?1");
    clearSeal_ = Prepare("UPDATE records SET seal = NULL WHERE cid = ?1");
  }
  ~RawStore() {
    for (sqlite3_stmt* s : {exists_, putPfx_, putSeal_, getPfx_, all_, del_, clearSeal_})
      sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  // Whether the record has a PFX and a seal.
  std::pair<bool, bool> Exists(const std::string& cid) {
    Bind(exists_, cid);
    std::pair<bool, bool> r{false, false};
    if (sqlite3_step(exists_) == SQLITE_ROW)
      r = {sqlite3_column_int(exists_, 0) != 0, sqlite3_column_int(exists_, 1) != 0};
    sqlite3_reset(exists_);
    return r;
  }
  bool PutPfx(const std::string& cid, const std::string& text) {
    Exec("BEGIN IMMEDIATE");
    Bind(putPfx_, cid, &text);
    bool ok = sqlite3_step(putPfx_) == SQLITE_DONE;
    sqlite3_reset(putPfx_);
    Exec("COMMIT");
    return ok;
  }
  bool PutSeal(const std::string& cid, const std::string& text) {
    Exec("BEGIN IMMEDIATE");
    Bind(putSeal_, cid, &text);
    bool ok = sqlite3_step(putSeal_) == SQLITE_DONE;
    sqlite3_reset(putSeal_);
    Exec("COMMIT");
    return ok;
  }
  void ClearSeal(const std::string& cid) {
    Bind(clearSeal_, cid);
    sqlite3_step(clearSeal_);
    sqlite3_reset(clearSeal_);
  }
  std::string GetPfx(const std::string& cid) {
    Bind(getPfx_, cid);
    std::string out;
    if (sqlite3_step(getPfx_) == SQLITE_ROW)
      out.assign(static_cast<const char*>(sqlite3_column_blob(getPfx_, 0)),
                 static_cast<std::size_t>(sqlite3_column_bytes(getPfx_, 0)));
    sqlite3_reset(getPfx_);
    return out;
  }
  std::string All() {
    std::string out;
    while (sqlite3_step(all_) == SQLITE_ROW) {
      if (!out.empty()) out += '&';
      out.append(reinterpret_cast<const char*>(sqlite3_column_text(all_, 0)),
                 static_cast<std::size_t>(sqlite3_column_bytes(all_, 0)));
    }
    sqlite3_reset(all_);
    return out;
  }
  void Delete(const std::string& cid) {
    Bind(del_, cid);
    sqlite3_step(del_);
    sqlite3_reset(del_);
  }

 private:
  void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    return s;
  }
  static void Bind(sqlite3_stmt* s, const std::string& cid, const std::string* data = nullptr) {
    sqlite3_bind_text(s, 1, cid.data(), static_cast<int>(cid.size()), SQLITE_STATIC);
    if (data != nullptr)
      sqlite3_bind_blob(s, 2, data->data(), static_cast<int>(data->size()), SQLITE_STATIC);
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt *exists_ = nullptr, *putPfx_ = nullptr, *putSeal_ = nullptr, *getPfx_ = nullptr,
               *all_ = nullptr, *del_ = nullptr, *clearSeal_ = nullptr;
};

// A registry and a flat table, each filled with `n` records, kept for the whole run.
struct Filled {
  vq::testing::TempDir dir;
  std::string settings;
  std::unique_ptr<RawStore> raw;
  explicit Filled(std::int64_t n) {
    settings = "[registry]\npath = \"" + (dir / "registry.db").string() +
               "\"\n[dialog]\nmode = \"none\"\n";
    vq::settings::ScopedOverride config(settings);
    raw = std::make_unique<RawStore>((dir / "raw.db").string());
    for (std::int64_t i = 0; i < n; ++i) {
      if (vq::store::WriteRegValue(Cid(i), ValueKind::Pfx, Shared().recordText) !=
          vq::store::StoreWrite::Ok)
        std::abort();  // a bench on a half-filled store would measure the wrong thing
      raw->PutPfx(Cid(i), Shared().recordText);
    }
  }
};
Filled& Store(std::int64_t n) {
  static std::map<std::int64_t, std::unique_ptr<Filled>> stores;
  auto& s = stores[n];
  if (!s) s = std::make_unique<Filled>(n);
  return *s;
}

// The import checks the blob, its password and its certificate with the same platform calls in
// both variants; only where the record goes differs.
std::optional<std::string> CheckedCid(const std::string& text) {
  const vq::SecretU16 password(u"pass");
  const vq::Bytes blob = vq::codec::Base64Decode(text);
  if (!vq::crypto::PFXIsPFXBlob(blob) || !vq::crypto::PFXVerifyPassword(blob, password))
    return std::nullopt;
  auto store = vq::crypto::PFXImportCertStore(blob, password, false);
  if (!store || !store->First()) return std::nullopt;
  return vq::store::GetCIDFromCert(*store->First());
}

void Import_ours(benchmark::State& state) {
  Filled& s = Store(state.range(0));
  vq::settings::ScopedOverride config(s.settings);
  for (auto _ : state) {
    if (vq::store::ImportPFXToReg(Shared().importText, vq::SecretU16(u"pass")) !=
        vq::ResultCode::Ok)
      state.SkipWithError("import failed");
    state.PauseTiming();
    (void)vq::store::DeleteRegKeyByCID("Imported");
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

void Import_sqlite(benchmark::State& state) {
  Filled& s = Store(state.range(0));
  for (auto _ : state) {
    auto cid = CheckedCid(Shared().importText);
    if (!cid || s.raw->Exists(*cid).first || !s.raw->PutPfx(*cid, Shared().importText))
      state.SkipWithError("import failed");
    state.PauseTiming();
    s.raw->Delete("Imported");
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

// The store's share of an import: the record written, without the PFX checks.
void Write_ours(benchmark::State& state) {
  Filled& s = Store(state.range(0));
  vq::settings::ScopedOverride config(s.settings);
  for (auto _ : state) {
    // What VQImportPFXToReg does after its checks: the presence test and the write of a new
    // record, one transaction.
    if (vq::store::WriteNewRegValue("Imported", ValueKind::Pfx, Shared().importText,
                                    {.keepExisting = true}) != vq::registry::WriteOutcome::Ok)
      state.SkipWithError("write failed");
    state.PauseTiming();
    (void)vq::store::DeleteRegKeyByCID("Imported");
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

void Write_sqlite(benchmark::State& state) {
  Filled& s = Store(state.range(0));
  for (auto _ : state) {
    if (s.raw->Exists("Imported").first || !s.raw->PutPfx("Imported", Shared().importText))
      state.SkipWithError("write failed");
    state.PauseTiming();
    s.raw->Delete("Imported");
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

void Lookup_ours(benchmark::State& state) {
  Filled& s = Store(state.range(0));
  vq::settings::ScopedOverride config(s.settings);
  std::int64_t i = 0;
  for (auto _ : state) {
    auto text = vq::store::GetPFXByCID(Cid(i++ % state.range(0)));
    if (!text) state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(text);
  }
  state.SetComplexityN(state.range(0));
}

void Lookup_sqlite(benchmark::State& state) {
  Filled& s = Store(state.range(0));
  std::int64_t i = 0;
  for (auto _ : state) {
    auto text = s.raw->GetPfx(Cid(i++ % state.range(0)));
    if (text.empty()) state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(text);
  }
  state.SetComplexityN(state.range(0));
}

void SealImport_ours(benchmark::State& state) {
  Filled& s = Store(state.range(0));
  vq::settings::ScopedOverride config(s.settings);
  const std::string cid = Cid(state.range(0) / 2);
  for (auto _ : state) {
    if (vq::store::ImportSealToReg(cid, kSeal) != vq::ResultCode::Ok)
      state.SkipWithError("seal import failed");
    state.PauseTiming();
    if (vq::store::DeleteRegValue(cid, vq::store::ValueKind::Seal) != vq::registry::Status::Ok)
      state.SkipWithError("seal removal failed");
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

// The members through IDispatch, as a script calls them: the same store work, plus the
// automation strings in and out.
void Lookup_member(benchmark::State& state) {
  Filled& s = Store(state.range(0));
  vq::settings::ScopedOverride config(s.settings);
  static vq::bench::MemberDispatcher member(u"VQGetPFXByCID");
  std::vector<std::u16string> cids;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    const std::string cid = Cid(i);
    cids.emplace_back(cid.begin(), cid.end());
  }
  std::int64_t i = 0;
  for (auto _ : state) {
    if (!member.CallForText({cids[static_cast<std::size_t>(i++ % state.range(0))]}))
      state.SkipWithError("lookup failed");
  }
  state.SetComplexityN(state.range(0));
}

void SealImport_member(benchmark::State& state) {
  Filled& s = Store(state.range(0));
  vq::settings::ScopedOverride config(s.settings);
  static vq::bench::MemberDispatcher member(u"VQImportSealToReg");
  const std::string cid = Cid(state.range(0) / 2);
  const std::u16string wideCid(cid.begin(), cid.end());
  const std::string seal = kSeal;
  const std::u16string wideSeal(seal.begin(), seal.end());
  for (auto _ : state) {
    if (member.CallForInt({wideCid, wideSeal}) != 0) state.SkipWithError("seal import failed");
    state.PauseTiming();
    (void)vq::store::DeleteRegValue(cid, vq::store::ValueKind::Seal);
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

void SealImport_sqlite(benchmark::State& state) {
  Filled& s = Store(state.range(0));
  const std::string cid = Cid(state.range(0) / 2);
  for (auto _ : state) {
    auto [pfx, seal] = s.raw->Exists(cid);
    if (!pfx || seal || !s.raw->PutSeal(cid, kSeal)) state.SkipWithError("seal import failed");
    state.PauseTiming();
    s.raw->ClearSeal(cid);
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

void AllCID_ours(benchmark::State& state) {
  Filled& s = Store(state.range(0));
  vq::settings::ScopedOverride config(s.settings);
  for (auto _ : state) {
    auto all = vq::store::GetAllCID();
    if (!all) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(all);
  }
  state.SetComplexityN(state.range(0));
}

void AllCID_sqlite(benchmark::State& state) {
  Filled& s = Store(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(s.raw->All());
  state.SetComplexityN(state.range(0));
}

// Registered count by count, the variants of one case next to each other.
void Register() {
  using Fn = void (*)(benchmark::State&);
  const struct {
    const char* name;
    Fn fn;
  } cases[] = {
      {"Import/ours", Import_ours},
      {"Import/sqlite", Import_sqlite},
      {"Write/ours", Write_ours},
      {"Write/sqlite", Write_sqlite},
      {"Lookup/ours", Lookup_ours},
      {"Lookup/member", Lookup_member},
      {"Lookup/sqlite", Lookup_sqlite},
      {"SealImport/ours", SealImport_ours},
      {"SealImport/member", SealImport_member},
      {"SealImport/sqlite", SealImport_sqlite},
      {"AllCID/ours", AllCID_ours},
      {"AllCID/sqlite", AllCID_sqlite},
  };
  for (std::int64_t n : {10, 1000, 10000}) {
    for (const auto& c : cases) benchmark::RegisterBenchmark(c.name, c.fn)->Arg(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  return vq::bench::RunWithRatios(argc, argv, "sqlite",
                                  {{"Lookup/", "ours", 1.5},
                                   {"Lookup/", "member", 1.5},
                                   {"Write/", "ours", 1.5},
                                   {"SealImport/", "ours", 1.5},
                                   {"SealImport/", "member", 1.5}});
}
