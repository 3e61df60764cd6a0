/*
 * Translates the return value of a PKCS#11 call into the provider's own Status by a lookup in one
 * constant table. StatusFromCkRv scans that table, and CkRvTable hands the same rows out for
 * reading, so both always agree. Nothing here changes at run time and no call order is needed.
 */
#include "platform/provider/ck_rv_status.h"

#include <array>

namespace vq::provider {
namespace {

// The element count is deduced from the initialisers, so a new row needs no other edit here. A
// return value must appear in one row only: the lookup stops at the first match, and a second row
// for the same value would never be reached.
constexpr std::array kTable{
    CkRvRow{CKR_OK, Status::Ok},
    CkRvRow{CKR_HOST_MEMORY, Status::NoMemory},
    CkRvRow{CKR_DEVICE_MEMORY, Status::NoMemory},
    CkRvRow{CKR_PIN_INCORRECT, Status::WrongPin},
    CkRvRow{CKR_PIN_INVALID, Status::WrongPin},
    CkRvRow{CKR_PIN_LEN_RANGE, Status::WrongPin},
    CkRvRow{CKR_PIN_LOCKED, Status::PinLocked},
    CkRvRow{CKR_USER_NOT_LOGGED_IN, Status::PinNeeded},
    CkRvRow{CKR_FUNCTION_CANCELED, Status::Cancelled},
    CkRvRow{CKR_TOKEN_NOT_PRESENT, Status::TokenUnavailable},
    CkRvRow{CKR_TOKEN_NOT_RECOGNIZED, Status::TokenUnavailable},
    CkRvRow{CKR_DEVICE_REMOVED, Status::TokenUnavailable},
    CkRvRow{CKR_DEVICE_ERROR, Status::TokenUnavailable},
    CkRvRow{CKR_SLOT_ID_INVALID, Status::TokenUnavailable},
    CkRvRow{CKR_SESSION_HANDLE_INVALID, Status::TokenUnavailable},
    CkRvRow{CKR_SESSION_CLOSED, Status::TokenUnavailable},
    CkRvRow{CKR_CRYPTOKI_NOT_INITIALIZED, Status::TokenUnavailable},
    CkRvRow{CKR_OBJECT_HANDLE_INVALID, Status::NoKey},
    CkRvRow{CKR_KEY_HANDLE_INVALID, Status::NoKey},
    CkRvRow{CKR_MECHANISM_INVALID, Status::BadAlgorithm},
    CkRvRow{CKR_MECHANISM_PARAM_INVALID, Status::BadAlgorithm},
    CkRvRow{CKR_KEY_TYPE_INCONSISTENT, Status::BadAlgorithm},
    CkRvRow{CKR_KEY_SIZE_RANGE, Status::BadAlgorithm},
    CkRvRow{CKR_FUNCTION_NOT_SUPPORTED, Status::BadAlgorithm},
    CkRvRow{CKR_ARGUMENTS_BAD, Status::BadData},
    CkRvRow{CKR_DATA_INVALID, Status::BadData},
    CkRvRow{CKR_DATA_LEN_RANGE, Status::BadData},
    CkRvRow{CKR_TEMPLATE_INCOMPLETE, Status::BadData},
    CkRvRow{CKR_TEMPLATE_INCONSISTENT, Status::BadData},
    CkRvRow{CKR_ATTRIBUTE_TYPE_INVALID, Status::BadData},
    CkRvRow{CKR_ATTRIBUTE_VALUE_INVALID, Status::BadData},
    CkRvRow{CKR_BUFFER_TOO_SMALL, Status::MoreData},
    CkRvRow{CKR_TOKEN_WRITE_PROTECTED, Status::AccessDenied},
    CkRvRow{CKR_SESSION_READ_ONLY, Status::AccessDenied},
    CkRvRow{CKR_KEY_FUNCTION_NOT_PERMITTED, Status::AccessDenied},
    CkRvRow{CKR_ATTRIBUTE_SENSITIVE, Status::AccessDenied},
    CkRvRow{CKR_KEY_UNEXTRACTABLE, Status::AccessDenied},
    CkRvRow{CKR_SESSION_COUNT, Status::Busy},
};

}  // namespace

// The span points at a constant with static storage, so callers may keep it for the life of the
// program.
std::span<const CkRvRow> CkRvTable() {
  return kTable;
}

// CKR_OK is a row like the others. Without it a successful call would fall through the loop and
// come out as Failed.
Status StatusFromCkRv(CK_RV rv) {
  for (const CkRvRow& row : kTable)
    if (row.rv == rv) return row.status;
  // CKR_GENERAL_ERROR, for example, has no row and ends here, as do vendor-defined codes.
  return Status::Failed;
}

}  // namespace vq::provider
