// StatusFromCkRv: the one table that turns a PKCS#11 return value into a provider failure.
#pragma once

#include <p11-kit/pkcs11.h>

#include <span>

#include "platform/provider/status.h"

namespace vq::provider {

struct CkRvRow {
  CK_RV rv;
  Status status;
};

// The rows of the table; a return value that no row names is Status::Failed.
std::span<const CkRvRow> CkRvTable();

Status StatusFromCkRv(CK_RV rv);

}  // namespace vq::provider
