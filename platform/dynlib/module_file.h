// GetModuleFileName: which loaded file holds a given address (the platform's GetModuleFileNameA
// with the module handle that GetModuleHandleEx(FROM_ADDRESS) gives), so that a library can name
// itself, e.g. when it registers itself.
#pragma once

#include <string>

namespace vq::dynlib {

// The absolute path of the program or shared library whose code or data holds `address`; empty
// when no loaded file holds it.
std::string GetModuleFileName(const void* address);

}  // namespace vq::dynlib
