#include "platform/text/local_chars.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <string>

#include "platform/text/local_text.h"

namespace vq::text {
namespace {

// One descriptor per thread and code page, from the local code page to UTF-32.
iconv_t ToUtf32(const std::string& codePage) {
  thread_local std::map<std::string, iconv_t> cache;
  thread_local struct Closer {
    std::map<std::string, iconv_t>* m;
    ~Closer() {
      for (auto& [name, cd] : *m) iconv_close(cd);
    }
  } closer{&cache};
  if (auto it = cache.find(codePage); it != cache.end()) {
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }
  iconv_t cd = iconv_open("UTF-32LE", codePage.c_str());
  if (cd != reinterpret_cast<iconv_t>(-1)) cache.emplace(codePage, cd);
  return cd;
}

}  // namespace

std::size_t FindLocalChar(std::string_view local, char c) {
  const std::size_t firstByte = local.find(c);
  if (firstByte == std::string_view::npos) return std::string_view::npos;
  // The local code page is ASCII-compatible (it holds zero-terminated text): a byte below 0x80
  // that does not end a multibyte character is its ASCII character. Only from a byte of 0x80 or
  // more on does a character need the code page to tell where it ends.
  auto cd = reinterpret_cast<iconv_t>(-1);
  bool looked = false;
  std::size_t at = 0;
  while (at < local.size()) {
    const auto byte = static_cast<unsigned char>(local[at]);
    if (byte < 0x80) {
      if (local[at] == c) return at;
      ++at;
      continue;
    }
    if (!looked) {
      cd = ToUtf32(LocalCodePage());
      looked = true;
    }
    // An unknown code page is taken as UTF-8 by every conversion, and there no byte of a
    // multibyte character is below 0x80.
    if (cd == reinterpret_cast<iconv_t>(-1)) return firstByte;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(local.data() + at);
    std::size_t left = local.size() - at;
    char32_t decoded = 0;
    char* out = reinterpret_cast<char*>(&decoded);
    std::size_t room = sizeof decoded;  // room for one character: iconv stops after it
    iconv(cd, &in, &left, &out, &room);
    const auto used = static_cast<std::size_t>(in - (local.data() + at));
    // Not decodable here (or cut off at the end): the byte stands for itself.
    at += used == 0 ? 1 : used;
  }
  return std::string_view::npos;
}

}  // namespace vq::text
