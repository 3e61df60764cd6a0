/*
 * Allocates, measures and frees counted UTF-16 strings whose pointer sits just past their 32-bit
 * byte count. The allocating functions end in AllocateBytes, which writes the count and the
 * terminator; its callers fill the data. Lengths are read back from that count, so a zero unit
 * inside a string does not shorten it, and freeing uses it to size the wipe.
 */
#include "platform/text/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/common/secret.h"

namespace {

constexpr std::uint32_t kMaxBytes = std::numeric_limits<std::uint32_t>::max() - 16;

std::uint32_t* Header(BSTR s) {
  return reinterpret_cast<std::uint32_t*>(s) - 1;
}

BSTR AllocateBytes(std::uint32_t byteCount) {
  // The margin of 16 keeps the 7 extra bytes from wrapping the size, even with a 32-bit size_t.
  if (byteCount > kMaxBytes) return nullptr;
  // header + data + a zero unit (two zero bytes, plus one more for an odd byte count)
  auto* block = static_cast<std::uint8_t*>(std::malloc(sizeof(std::uint32_t) + byteCount + 3));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &byteCount, sizeof byteCount);
  std::memset(block + sizeof(std::uint32_t) + byteCount, 0, 3);
  return reinterpret_cast<BSTR>(block + sizeof(std::uint32_t));
}

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  std::uint32_t n = 0;
  while (text[n] != 0) ++n;
  return SysAllocStringLen(text, n);
}

BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t units) {
  // Tested before doubling: 0x80000000 units would wrap to 0 bytes.
  if (units > kMaxBytes / 2) return nullptr;
  BSTR s = AllocateBytes(units * 2);
  if (s == nullptr) return nullptr;
  if (text != nullptr) {
    std::memcpy(s, text, std::size_t{units} * 2);
  } else {
    std::memset(s, 0, std::size_t{units} * 2);
  }
  return s;
}

BSTR SysAllocStringByteLen(const char* bytes, std::uint32_t byteCount) {
  BSTR s = AllocateBytes(byteCount);
  if (s == nullptr) return nullptr;
  if (bytes != nullptr) std::memcpy(s, bytes, byteCount);
  return s;
}

std::uint32_t SysStringByteLen(BSTR text) {
  return text == nullptr ? 0 : *Header(text);
}

std::uint32_t SysStringLen(BSTR text) {
  // An odd byte is dropped: 5 bytes are 2 units.
  return SysStringByteLen(text) / 2;
}

// Automation strings carry passwords and PINs, so every string is wiped before it is freed.
void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  std::uint32_t* header = Header(text);
  // The count is read before the wipe clears it; the sum matches AllocateBytes' block.
  vq::WipeMemory(header, sizeof(std::uint32_t) + *header + 3);
  std::free(header);
}

}  // extern "C"

namespace vq {

BSTR AllocStringUnits(std::uint32_t units) {
  if (units > kMaxBytes / 2) return nullptr;
  return AllocateBytes(units * 2);
}

}  // namespace vq
