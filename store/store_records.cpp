/*
 * Turns a CID and a value kind into a registry path and value name, and reads, writes, tests and
 * deletes through them. A CID is checked by IsUsableCid before it becomes part of a path or opens
 * a subkey. Reads and writes pass the whole path to one registry call, while DeleteRegValue opens
 * key by key through OpenRecord, which lets it return the status of the open that failed.
 * WriteRegValue is WriteNewRegValue with default rules, and ReadRegPFX is built on ReadRegValue.
 */
#include "store/store_records.h"

#include <algorithm>

#include "platform/dialog/confirm_overwrite.h"
#include "platform/registry/path_access.h"
#include "platform/registry/registry.h"
#include "platform/text/local_chars.h"
#include "platform/text/local_text.h"

namespace vq::store {
namespace {

using registry::HKEY_LOCAL_MACHINE;
using registry::Key;
using registry::Status;

// The record's key, opened as RegOpenKeyExA opens it; InvalidName for an unusable CID.
vq::Result<Key, Status> OpenRecord(std::string_view rootPath, std::string_view cid) {
  if (!IsUsableCid(cid)) return Status::InvalidName;
  auto root = Key::Open(HKEY_LOCAL_MACHINE, rootPath);
  if (!root) return root.status();
  return root->OpenSubkey(cid);
}

// rootPath\cid, for a usable CID.
std::string RecordPath(std::string_view rootPath, std::string_view cid) {
  std::string path;
  path.reserve(rootPath.size() + 1 + cid.size());
  // The CID is joined unchecked: "a\b" would address a key b nested under a, so callers must test
  // it with IsUsableCid first.
  path.append(rootPath).append(1, '\\').append(cid);
  return path;
}

}  // namespace

std::string_view ValueName(ValueKind kind) {
  switch (kind) {
    case ValueKind::Pfx:
      return "PFX";
    case ValueKind::Seal:
      return "SEAL";
  }
  return {};  // a number that names no kind
}

bool IsUsableCid(std::string_view cid) {
  return !cid.empty() && cid.size() <= kCidMaxBytes &&
         text::FindLocalChar(cid, '\\') == std::string_view::npos &&
         cid.find('\0') == std::string_view::npos;
}

bool ReadRegPFX(std::string_view cid, std::optional<std::span<char>> dest, std::size_t& count) {
  auto data = ReadRegValue(cid, ValueKind::Pfx);
  if (!data) return false;
  if (!dest) {
    count = data->size();
    return true;
  }
  // The room is the smaller of the span and `count`: with a span of 100 and a count of 50, a
  // 60-byte value fails, nothing is copied and `count` stays 50.
  if (data->size() > dest->size() || data->size() > count) return false;
  std::copy(data->begin(), data->end(), dest->begin());
  count = data->size();
  return true;
}

bool RegValueExists(std::string_view rootPath, std::string_view cid, ValueKind kind) {
  const std::string_view name = ValueName(kind);
  if (name.empty() || !IsUsableCid(cid)) return false;
  // A read that fails for another reason also gives false, so false does not prove that the value
  // is absent.
  return registry::ReadValueAt(HKEY_LOCAL_MACHINE, RecordPath(rootPath, cid), name).ok();
}

registry::Status DeleteRegValue(std::string_view cid, ValueKind kind) {
  auto record = OpenRecord(kStoreRoot, cid);
  if (!record) return record.status();
  // The answer says only whether the record opened; whether a value went is not part of it.
  if (const std::string_view name = ValueName(kind); !name.empty()) {
    static_cast<void>(record->DeleteValue(name));
  }
  return Status::Ok;
}

StoreWrite WriteRegValue(std::string_view cid, ValueKind kind, std::string_view text) {
  return WriteNewRegValue(cid, kind, text, {}) == registry::WriteOutcome::Ok ? StoreWrite::Ok
                                                                             : StoreWrite::Failed;
}

registry::WriteOutcome WriteNewRegValue(std::string_view cid, ValueKind kind, std::string_view text,
                                        NewValueRules rules) {
  const std::string_view name = ValueName(kind);
  // With a required kind, an unusable CID is reported like a record that lacks the value. That is
  // how ImportSealToReg with an empty CID comes to answer NoPfxForCid instead of StoreWriteFailed.
  if (name.empty() || !IsUsableCid(cid)) {
    return rules.requiredKind ? registry::WriteOutcome::MissingRequired
                              : registry::WriteOutcome::Failed;
  }
  registry::WriteConditions conditions;
  if (rules.requiredKind) conditions.requiredValue = ValueName(*rules.requiredKind);
  conditions.keepExisting = rules.keepExisting;
  return registry::WriteValueAt(HKEY_LOCAL_MACHINE, RecordPath(kStoreRoot, cid), name, text,
                                conditions);
}

std::optional<std::string> ReadRegValue(std::string_view cid, ValueKind kind) {
  const std::string_view name = ValueName(kind);
  if (name.empty() || !IsUsableCid(cid)) return std::nullopt;
  auto data = registry::ReadValueAt(HKEY_LOCAL_MACHINE, RecordPath(kStoreRoot, cid), name);
  if (!data) return std::nullopt;
  return std::move(*data);
}

bool TakeRegValue(std::string_view cid, ValueKind kind,
                  const std::function<void(std::string_view)>& take) {
  const std::string_view name = ValueName(kind);
  if (name.empty() || !IsUsableCid(cid)) return false;
  return registry::ReadValueInto(HKEY_LOCAL_MACHINE, RecordPath(kStoreRoot, cid), name, take) ==
         registry::Status::Ok;
}

bool UserConfirmsOverwrite(std::string_view questionUtf8) {
  return dialog::ConfirmOverwrite(questionUtf8);
}

std::optional<std::string> GetCIDFromCert(const crypto::Certificate& cert) {
  // The limit of 128 leaves 127 bytes of name, the longest that IsUsableCid accepts. The cut at
  // "&" comes afterwards: "Ann&Bob" gives "Ann", and "&Bob" gives an empty string, not nullopt, so
  // callers still have to test the result.
  std::string name = cert.SimpleDisplayName(crypto::NameOf::Subject, kCidMaxBytes + 1);
  if (name.empty()) return std::nullopt;
  if (auto amp = name.find('&'); amp != std::string::npos) name.resize(amp);
  return name;
}

}  // namespace vq::store
