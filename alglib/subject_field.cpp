#include "alglib/subject_field.h"

namespace vq::alglib {

bool GetSubjectFieldText(ByteSpan, const char*, char*, int&) { return false; }

}  // namespace vq::alglib
