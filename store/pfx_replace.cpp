/*
 * Swaps a stored PFX text for a new one, under the same or another record name, and tells whether
 * two names lead to one record. The swap starts its transaction before it reads the old text, then
 * compares, writes, deletes and commits last, so an early return never reaches Commit. Both
 * functions judge sameness by the full names of opened keys, not by comparing the CID strings.
 */
#include "store/pfx_replace.h"

#include "platform/registry/registry.h"
#include "store/store_records.h"

namespace vq::store {
namespace {

using registry::HKEY_LOCAL_MACHINE;
using registry::Key;
using registry::Status;

constexpr ReplaceOutcome kCannotOpen = ReplaceOutcome::CannotOpen;
constexpr ReplaceOutcome kWriteFailed = ReplaceOutcome::WriteFailed;

}  // namespace

ReplaceOutcome ReplaceRegPFX(std::string_view fromCid, std::string_view toCid,
                             std::string_view expected, std::string_view pfxText) {
  if (!IsUsableCid(fromCid)) return kCannotOpen;
  if (!IsUsableCid(toCid)) return kWriteFailed;
  auto hklm = Key::Open(HKEY_LOCAL_MACHINE);
  if (!hklm) return kCannotOpen;
  registry::Transaction tx(*hklm);
  if (tx.status() != Status::Ok) return kWriteFailed;
  auto root = hklm->OpenSubkey(kStoreRoot);
  if (!root) return kCannotOpen;
  auto from = root->OpenSubkey(fromCid);
  if (!from) return kCannotOpen;
  const std::string_view pfx = ValueName(ValueKind::Pfx);
  // Read inside the write transaction: no other change can come between this test and the write.
  const auto current = from->ReadValue(pfx);
  if (!current || *current != expected) return ReplaceOutcome::StoredPfxChanged;
  auto to = root->CreateSubkey(toCid);
  if (!to) return kWriteFailed;
  if (to->SetValue(pfx, pfxText) != Status::Ok) return kWriteFailed;
  // When both CIDs open one key, SetValue has already overwritten the old text in place, and a
  // delete here would remove the new PFX.
  if (from->FullName() != to->FullName()) {
    const Status removed = from->DeleteValue(pfx);
    if (removed != Status::Ok && removed != Status::NotFound) return kWriteFailed;
  }
  return tx.Commit() == Status::Ok ? ReplaceOutcome::Ok : kWriteFailed;
}

bool IsSameRecord(std::string_view a, std::string_view b) {
  if (!IsUsableCid(a) || !IsUsableCid(b)) return false;
  auto root = Key::Open(HKEY_LOCAL_MACHINE, kStoreRoot);
  if (!root) return false;
  auto first = root->OpenSubkey(a);
  auto second = root->OpenSubkey(b);
  return first && second && first->FullName() == second->FullName();
}

}  // namespace vq::store
