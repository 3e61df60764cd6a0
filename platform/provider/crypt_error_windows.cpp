// The CryptoAPI errors of the token provider and the Status each stands for, in one table.
#include "platform/provider/crypt_error_windows.h"

#include <windows.h>
#include <wincrypt.h>

namespace vq::provider::detail {
namespace {

// One CryptoAPI or system error code and the Status reported for it.
struct Row {
  DWORD error;
  Status status;
};

// The NTE_ and SCARD_ codes are signed HRESULT values with the top bit set, such as 0x80090009 for
// NTE_BAD_FLAGS, so they need the cast to match GetLastError's DWORD; the ERROR_ codes are plain
// positive numbers. Several codes may share a Status, as the four NoProvider rows do, so a Status
// cannot be turned back into its code.
constexpr Row kRows[] = {
    {static_cast<DWORD>(NTE_BAD_FLAGS), Status::BadFlags},
    {static_cast<DWORD>(NTE_BAD_TYPE), Status::BadType},
    {static_cast<DWORD>(NTE_BAD_KEYSET), Status::BadKeySet},
    {static_cast<DWORD>(NTE_EXISTS), Status::KeySetExists},
    {static_cast<DWORD>(NTE_NO_KEY), Status::NoKey},
    {static_cast<DWORD>(NTE_BAD_ALGID), Status::BadAlgorithm},
    {static_cast<DWORD>(NTE_BAD_DATA), Status::BadData},
    {ERROR_MORE_DATA, Status::MoreData},
    {ERROR_NO_MORE_ITEMS, Status::NoMoreItems},
    {static_cast<DWORD>(NTE_NOT_FOUND), Status::NotFound},
    {static_cast<DWORD>(SCARD_W_WRONG_CHV), Status::WrongPin},
    {static_cast<DWORD>(SCARD_W_CHV_BLOCKED), Status::PinLocked},
    {static_cast<DWORD>(NTE_SILENT_CONTEXT), Status::PinNeeded},
    {static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER), Status::Cancelled},
    {static_cast<DWORD>(NTE_PERM), Status::AccessDenied},
    {static_cast<DWORD>(NTE_PROV_DLL_NOT_FOUND), Status::NoProvider},
    {static_cast<DWORD>(NTE_KEYSET_NOT_DEF), Status::NoProvider},
    {static_cast<DWORD>(NTE_PROV_TYPE_NOT_DEF), Status::NoProvider},
    {static_cast<DWORD>(NTE_PROV_TYPE_ENTRY_BAD), Status::NoProvider},
    {static_cast<DWORD>(SCARD_E_NO_SMARTCARD), Status::TokenUnavailable},
    {static_cast<DWORD>(SCARD_W_REMOVED_CARD), Status::TokenUnavailable},
    {static_cast<DWORD>(NTE_NO_MEMORY), Status::NoMemory},
    {ERROR_NOT_ENOUGH_MEMORY, Status::NoMemory},
};

}  // namespace

Status StatusOfLastError() {
  // Read once, before anything else can change it. Each code has one row, so the order of the
  // table does not affect the answer.
  const DWORD error = GetLastError();
  for (const Row& row : kRows)
    if (row.error == error) return row.status;
  // Codes without a row, zero included, end up here, so the result is never Ok.
  return Status::Failed;
}

}  // namespace vq::provider::detail
