// ReplaceRegPFX: the stored PFX of a record replaced by a re-encrypted one, in one transaction.
#pragma once

#include <string_view>

namespace vq::store {

// Stores `pfxText` as the "PFX" value of record `toCid` (made when missing) and, when `fromCid`
// names another record, removes that record's "PFX" value: both in one transaction, so either the
// new PFX is stored and the old one gone, or nothing changed. "SEAL" values stay as they are.
// Record names compare as the registry compares them (without regard to case).
// The replacement is a compare and swap: it is made only while record `fromCid` still holds
// `expected`, the PFX text that the new one was made from, so that of two changes made from one
// stored PFX at the same moment only the first is kept.
enum class [[nodiscard]] ReplaceOutcome {
  Ok = 0,
  CannotOpen = 1,        // the store root or record `fromCid` cannot be opened
  StoredPfxChanged = 2,  // its PFX is no longer `expected`; nothing written
  WriteFailed = 3,       // the store cannot be written; nothing changed
};
ReplaceOutcome ReplaceRegPFX(std::string_view fromCid, std::string_view toCid,
                             std::string_view expected, std::string_view pfxText);

// True when both CIDs name one existing record.
bool IsSameRecord(std::string_view a, std::string_view b);

}  // namespace vq::store
