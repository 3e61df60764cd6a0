// The automation strings are oleaut32's own on Windows; only the helper of bstr.h is here.
#include "platform/text/bstr.h"

namespace vq {

BSTR AllocStringUnits(std::uint32_t units) {
  return SysAllocStringLen(nullptr, units);
}

}  // namespace vq
