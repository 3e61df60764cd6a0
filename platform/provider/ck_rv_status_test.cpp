/*
 * Checks the return value table from two sides: that lookups give the expected Status, and that no
 * return value has two rows. The first test goes through StatusFromCkRv with a list of its own,
 * the second walks the rows that CkRvTable exposes. Neither needs a token or a loaded PKCS#11
 * module.
 */
#include "platform/provider/ck_rv_status.h"

#include <gtest/gtest.h>

#include <set>

namespace vq::provider {
namespace {

// The expectations are written out again rather than read from CkRvTable. A row changed by mistake
// then disagrees with this list instead of confirming itself.
TEST(CkRvStatus, EveryReturnValueMapsToItsFailure) {
  struct Case {
    CK_RV rv;
    Status expected;
  };
  // A row added to the table needs a matching case here, since nothing in this test compares the
  // two lengths. The last three cases have no row and exercise the fallback, one of them with a
  // vendor-defined code.
  const Case cases[] = {
      {CKR_OK, Status::Ok},
      {CKR_HOST_MEMORY, Status::NoMemory},
      {CKR_DEVICE_MEMORY, Status::NoMemory},
      {CKR_PIN_INCORRECT, Status::WrongPin},
      {CKR_PIN_INVALID, Status::WrongPin},
      {CKR_PIN_LEN_RANGE, Status::WrongPin},
      {CKR_PIN_LOCKED, Status::PinLocked},
      {CKR_USER_NOT_LOGGED_IN, Status::PinNeeded},
      {CKR_FUNCTION_CANCELED, Status::Cancelled},
      {CKR_TOKEN_NOT_PRESENT, Status::TokenUnavailable},
      {CKR_TOKEN_NOT_RECOGNIZED, Status::TokenUnavailable},
      {CKR_DEVICE_REMOVED, Status::TokenUnavailable},
      {CKR_DEVICE_ERROR, Status::TokenUnavailable},
      {CKR_SLOT_ID_INVALID, Status::TokenUnavailable},
      {CKR_SESSION_HANDLE_INVALID, Status::TokenUnavailable},
      {CKR_SESSION_CLOSED, Status::TokenUnavailable},
      {CKR_CRYPTOKI_NOT_INITIALIZED, Status::TokenUnavailable},
      {CKR_OBJECT_HANDLE_INVALID, Status::NoKey},
      {CKR_KEY_HANDLE_INVALID, Status::NoKey},
      {CKR_MECHANISM_INVALID, Status::BadAlgorithm},
      {CKR_MECHANISM_PARAM_INVALID, Status::BadAlgorithm},
      {CKR_KEY_TYPE_INCONSISTENT, Status::BadAlgorithm},
      {CKR_KEY_SIZE_RANGE, Status::BadAlgorithm},
      {CKR_FUNCTION_NOT_SUPPORTED, Status::BadAlgorithm},
      {CKR_ARGUMENTS_BAD, Status::BadData},
      {CKR_DATA_INVALID, Status::BadData},
      {CKR_DATA_LEN_RANGE, Status::BadData},
      {CKR_TEMPLATE_INCOMPLETE, Status::BadData},
      {CKR_TEMPLATE_INCONSISTENT, Status::BadData},
      {CKR_ATTRIBUTE_TYPE_INVALID, Status::BadData},
      {CKR_ATTRIBUTE_VALUE_INVALID, Status::BadData},
      {CKR_BUFFER_TOO_SMALL, Status::MoreData},
      {CKR_TOKEN_WRITE_PROTECTED, Status::AccessDenied},
      {CKR_SESSION_READ_ONLY, Status::AccessDenied},
      {CKR_KEY_FUNCTION_NOT_PERMITTED, Status::AccessDenied},
      {CKR_ATTRIBUTE_SENSITIVE, Status::AccessDenied},
      {CKR_KEY_UNEXTRACTABLE, Status::AccessDenied},
      {CKR_SESSION_COUNT, Status::Busy},
      // No row: any other failure.
      {CKR_GENERAL_ERROR, Status::Failed},
      {CKR_CANT_LOCK, Status::Failed},
      {CKR_VENDOR_DEFINED | 7, Status::Failed},
  };
  // EXPECT_EQ does not stop the loop, so one run reports all the wrong mappings. The trace adds
  // the return value in hex, and comparing StatusName makes a failure show names.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "CK_RV 0x" << std::hex << c.rv);
    EXPECT_EQ(StatusName(StatusFromCkRv(c.rv)), StatusName(c.expected));
  }
}

// The lookup test cannot see a duplicate, because the earlier row hides the later one. The set
// can: insert returns false in second when the value is already there.
TEST(CkRvStatus, TableNamesEachReturnValueOnce) {
  std::set<CK_RV> seen;
  for (const CkRvRow& row : CkRvTable()) {
    SCOPED_TRACE(testing::Message() << "CK_RV 0x" << std::hex << row.rv);
    EXPECT_TRUE(seen.insert(row.rv).second);
  }
}

}  // namespace
}  // namespace vq::provider
