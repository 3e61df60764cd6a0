// The credential records in the registry: the layout that every store operation shares, and the
// internal operations on it that the store members, stored-PFX signing and the password change
// call.
//
// Layout: HKEY_LOCAL_MACHINE\SOFTWARE\VQTEMPKEY (the store root) holds one subkey per record,
// named by its CID; a record holds the REG_SZ values "PFX" (the Base64 text of a PFX, as imported)
// and "SEAL" (a seal text). Texts are local code-page text, written without a terminator.
//
// A CID addresses its own record and nothing else: an empty CID (it would name the store root
// itself) and a CID holding a backslash (the registry would read it as a path of nested keys) are
// refused by every operation here, so they are never stored, found or deleted.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypto/certificate.h"
#include "platform/registry/path_access.h"

namespace vq::store {

inline constexpr std::string_view kStoreRoot = "SOFTWARE\\VQTEMPKEY";
inline constexpr std::size_t kCidMaxBytes = 127;

// Value kinds: which value of a record an operation means.
enum class ValueKind {
  Pfx = 1,   // "PFX"
  Seal = 2,  // "SEAL"
};

// "PFX" or "SEAL"; empty for any other kind.
std::string_view ValueName(ValueKind kind);

// True for a CID that can name a record: not empty, no backslash character (a two-byte character
// whose second byte is 0x5C is none), no zero byte, at most kCidMaxBytes bytes.
bool IsUsableCid(std::string_view cid);

// ReadRegPFX: the CID's "PFX" value. Without a destination only its size is reported in `count`;
// with one, `count` is the room on entry and the bytes copied on return, and a destination that
// is too small fails. False when the store root, the record or the value is missing, or the read
// fails.
bool ReadRegPFX(std::string_view cid, std::optional<std::span<char>> dest, std::size_t& count);

// RegValueExists: true when HKEY_LOCAL_MACHINE\rootPath\cid holds the value of `kind`.
bool RegValueExists(std::string_view rootPath, std::string_view cid, ValueKind kind);

// DeleteRegValue: removes the record's value of `kind`. Ok when the store root and the record
// opened (whether or not there was such a value; any other kind removes nothing), otherwise why
// they did not (InvalidName for a CID that cannot name a record).
registry::Status DeleteRegValue(std::string_view cid, ValueKind kind);

// WriteRegValue: stores `text` as the record's value of `kind`, making the store root and the
// record when they are missing. One transaction: either the new text is stored, or nothing changed
// (an existing value keeps its old text).
enum class [[nodiscard]] StoreWrite {
  Ok,
  Failed,
};
StoreWrite WriteRegValue(std::string_view cid, ValueKind kind, std::string_view text);

// What a write of a new value requires of the record.
struct NewValueRules {
  // When given: the record must hold a value of this kind already.
  std::optional<ValueKind> requiredKind = std::nullopt;
  // True: a value of the kind written that exists is kept.
  bool keepExisting = false;
};

// WriteNewRegValue: WriteRegValue with the tests of `rules` made in the same transaction as the
// write. Present: the record holds the value already (keepExisting); MissingRequired: the record,
// or its value of requiredKind, is missing (or the CID cannot name a record); Failed: the write
// failed (StoreWrite::Failed of WriteRegValue).
registry::WriteOutcome WriteNewRegValue(std::string_view cid, ValueKind kind, std::string_view text,
                                        NewValueRules rules);

// The record's value of `kind` in one read; none when it is missing or cannot be read.
std::optional<std::string> ReadRegValue(std::string_view cid, ValueKind kind);
// ReadRegValue handing the value to `take` while the read holds it; false when ReadRegValue
// would give none (and `take` was not called).
bool TakeRegValue(std::string_view cid, ValueKind kind,
                  const std::function<void(std::string_view)>& take);

// The overwrite question (MessageBoxA with caption "提示", MB_YESNO), `questionUtf8` put to the
// user as local text. True only for a person's Yes: No, a closed dialog or nobody to ask all keep
// what is stored.
bool UserConfirmsOverwrite(std::string_view questionUtf8);

// GetCIDFromCert: the CID rule. The subject's simple display name, cut to 127 bytes, then before
// its first "&". None when the certificate has no such name. The result may still be unusable
// (empty when the name begins with "&", or holding a backslash): see IsUsableCid.
std::optional<std::string> GetCIDFromCert(const crypto::Certificate& cert);

}  // namespace vq::store
