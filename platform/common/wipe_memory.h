// Wiping memory that held a secret, with the system's wipe that the compiler may not drop as a
// dead store (explicit_bzero on Linux, SecureZeroMemory on Windows).
#pragma once

#include <cstddef>

namespace vq {

void WipeMemory(void* data, std::size_t size);

}  // namespace vq
