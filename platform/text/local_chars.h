// Finding an ASCII character in local text by characters, not by bytes.
//
// In the double-byte code pages (GBK, GB18030, Big5, Shift_JIS) the second byte of a two-byte
// character may equal an ASCII code: 誠 is 0xD5 0x5C in GBK, and its 0x5C is no backslash. Any
// test for a separator in local text has to walk the text a character at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace vq::text {

// The byte offset of the first character of `local` (text of the local code page) that is the
// ASCII character `c`, or npos when there is none. A byte the code page cannot decode counts as a
// character of its own.
std::size_t FindLocalChar(std::string_view local, char c);

}  // namespace vq::text
