#include "store/store_records.h"

#include "platform/dialog/confirm_overwrite.h"
#include "platform/registry/registry.h"
#include "platform/text/local_chars.h"
#include "platform/text/local_text.h"

namespace vq::store {
namespace {

using registry::HKEY_LOCAL_MACHINE;
using registry::Key;
using registry::Status;

// The record's key, opened as RegOpenKeyExA opens it; none for an unusable CID.
std::optional<Key> OpenRecord(std::string_view rootPath, std::string_view cid) {
  if (!IsUsableCid(cid)) return std::nullopt;
  auto root = Key::Open(HKEY_LOCAL_MACHINE, rootPath);
  if (!root) return std::nullopt;
  return root->OpenSubkey(cid);
}

}  // namespace

std::string_view ValueName(int kind) {
  if (kind == kPfxValue) return "PFX";
  if (kind == kSealValue) return "SEAL";
  return {};
}

bool IsUsableCid(std::string_view cid) {
  return !cid.empty() && cid.size() <= kCidMaxBytes &&
         text::FindLocalChar(cid, '\\') == std::string_view::npos &&
         cid.find('\0') == std::string_view::npos;
}

bool ReadRegPFX(std::string_view cid, std::optional<std::span<char>> dest, std::size_t& count) {
  auto record = OpenRecord(kStoreRoot, cid);
  if (!record) return false;
  return record->QueryValue(ValueName(kPfxValue), dest, count) == Status::Ok;
}

bool RegValueExists(std::string_view rootPath, std::string_view cid, int kind) {
  const std::string_view name = ValueName(kind);
  if (name.empty()) return false;
  auto record = OpenRecord(rootPath, cid);
  if (!record) return false;
  std::size_t size = 0;
  return record->QueryValue(name, std::nullopt, size) == Status::Ok;
}

int DeleteRegValue(std::string_view cid, int kind) {
  auto record = OpenRecord(kStoreRoot, cid);
  if (!record) return 1;
  // The answer says only whether the record opened; whether a value went is not part of it.
  if (const std::string_view name = ValueName(kind); !name.empty()) {
    static_cast<void>(record->DeleteValue(name));
  }
  return 0;
}

int WriteRegValue(std::string_view cid, int kind, std::string_view text) {
  constexpr int kWriteFailed = -30;
  const std::string_view name = ValueName(kind);
  if (name.empty() || !IsUsableCid(cid)) return kWriteFailed;
  auto hklm = Key::Open(HKEY_LOCAL_MACHINE);
  if (!hklm) return kWriteFailed;
  registry::Transaction tx(*hklm);
  if (tx.status() != Status::Ok) return kWriteFailed;
  auto root = hklm->CreateSubkey(kStoreRoot);
  if (!root) return kWriteFailed;
  auto record = root->CreateSubkey(cid);
  if (!record) return kWriteFailed;
  if (record->SetValue(name, text) != Status::Ok) return kWriteFailed;
  return tx.Commit() == Status::Ok ? 0 : kWriteFailed;
}

std::optional<std::string> ReadRegValue(std::string_view cid, int kind) {
  const std::string_view name = ValueName(kind);
  if (name.empty()) return std::nullopt;
  auto record = OpenRecord(kStoreRoot, cid);
  if (!record) return std::nullopt;
  return record->ReadValue(name);
}

bool UserConfirmsOverwrite(std::string_view questionUtf8) {
  return dialog::ConfirmOverwrite(questionUtf8);
}

std::optional<std::string> GetCIDFromCert(const crypto::Certificate& cert) {
  std::string name = cert.SimpleDisplayName(crypto::NameOf::Subject, kCidMaxBytes + 1);
  if (name.empty()) return std::nullopt;
  if (auto amp = name.find('&'); amp != std::string::npos) name.resize(amp);
  return name;
}

}  // namespace vq::store
