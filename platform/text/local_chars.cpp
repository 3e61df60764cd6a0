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
  iconv_t cd = ToUtf32(LocalCodePage());
  // An unknown code page is taken as UTF-8 by every conversion, and there a byte below 0x80 is
  // always its ASCII character.
  if (cd == reinterpret_cast<iconv_t>(-1)) return firstByte;

  char* in = const_cast<char*>(local.data());
  std::size_t left = local.size();
  while (left > 0) {
    const std::size_t at = local.size() - left;
    char* const start = in;
    char32_t decoded = 0;
    char* out = reinterpret_cast<char*>(&decoded);
    std::size_t room = sizeof decoded;  // room for one character: iconv stops after it
    iconv(cd, &in, &left, &out, &room);
    const std::size_t used = static_cast<std::size_t>(in - start);
    if (used == 0) {
      // Not decodable here (or cut off at the end): the byte stands for itself.
      if (*start == c) return at;
      ++in;
      --left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    if (used == 1 && room == 0 && *start == c && decoded == static_cast<char32_t>(c)) return at;
  }
  return std::string_view::npos;
}

}  // namespace vq::text
