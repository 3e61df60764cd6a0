// GetSubjectFieldText: one subject attribute of a DER certificate, through the algorithm
// library's X.509 entry points, bound around the lookup. Safe on several threads at once: the
// lookups (each with its binding and release of the table) run one at a time.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/common/bytes.h"

namespace vq::alglib {

// Looks up the subject attribute of short name `shortName` (e.g. "SN"). On success copies up to
// `length` bytes of the attribute text (at most 99 bytes plus terminator) into `text` when it is
// not null, sets `length` to the library's result (the text length, or -1 when the subject has
// no such attribute) and answers true. False when the certificate cannot be decoded, has no
// subject, the name is unknown, or the library is not available.
bool GetSubjectFieldText(ByteSpan der, const char* shortName, char* text, int& length);

}  // namespace vq::alglib
