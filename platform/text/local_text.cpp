#include "platform/text/local_text.h"

#include <iconv.h>
#include <strings.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <bit>
#include <cerrno>
#include <map>
#include <memory>
#include <type_traits>

#include "platform/settings/settings.h"

namespace vq::text {
namespace {

static_assert(std::endian::native == std::endian::little, "UTF-16 units are taken as UTF-16LE");

constexpr const char* kWide = "UTF-16LE";

struct IconvCloser {
  void operator()(iconv_t cd) const { iconv_close(cd); }
};

// iconv descriptors are costly to open; each thread keeps the ones it used.
iconv_t Descriptor(const std::string& from, const std::string& to) {
  thread_local std::map<std::pair<std::string, std::string>, iconv_t> cache;
  thread_local struct Closer {
    std::map<std::pair<std::string, std::string>, iconv_t>* m;
    ~Closer() {
      for (auto& [k, cd] : *m) iconv_close(cd);
    }
  } closer{&cache};
  auto key = std::make_pair(from, to);
  if (auto it = cache.find(key); it != cache.end()) {
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return it->second;
  }
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
  cache.emplace(key, cd);
  return cd;
}

// Length in bytes of the input unit that iconv could not take, so that it can be stepped over.
std::size_t BadUnitLength(const char* in, std::size_t left, bool wideInput) {
  if (!wideInput) return 1;
  if (left < 2) return left;
  auto u = static_cast<std::uint16_t>(static_cast<unsigned char>(in[0]) |
                                      (static_cast<unsigned char>(in[1]) << 8));
  if (u >= 0xD800 && u <= 0xDBFF && left >= 4) {
    auto v = static_cast<std::uint16_t>(static_cast<unsigned char>(in[2]) |
                                        (static_cast<unsigned char>(in[3]) << 8));
    if (v >= 0xDC00 && v <= 0xDFFF) return 4;
  }
  return 2;
}

template <typename Out>
void Convert(const std::string& from, const std::string& to, const char* in, std::size_t inLeft,
             std::string_view replacement, Out& out) {
  if (inLeft == 0) return;
  iconv_t cd = Descriptor(from, to);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // An unknown code page: fall back to UTF-8 so the component still works, never crash.
    cd = Descriptor(from == kWide ? kWide : "UTF-8", to == kWide ? kWide : "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
  }
  const bool wideInput = from == kWide;
  char buffer[4096];
  char* inPtr = const_cast<char*>(in);
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buffer, sizeof buffer - outLeft);
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ (unrepresentable or invalid) or EINVAL (cut sequence): one replacement, step over.
    out.append(replacement.data(), replacement.size());
    std::size_t skip = errno == EINVAL ? inLeft : BadUnitLength(inPtr, inLeft, wideInput);
    inPtr += skip;
    inLeft -= skip;
  }
  // Flush any shift state.
  char* outPtr = buffer;
  std::size_t outLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, sizeof buffer - outLeft);
  WipeMemory(buffer, sizeof buffer);  // it may have held a password or PIN
}

// Collects bytes into a std::string or a secret.
struct StringSink {
  std::string s;
  void append(const char* p, std::size_t n) { s.append(p, n); }
};

// The UTF-16 bytes of a conversion as units; the intermediate bytes are wiped, since the text
// may be a password on its way into an automation string.
std::u16string TakeWide(StringSink& sink);
struct SecretSink {
  SecretString s;
  void append(const char* p, std::size_t n) { s.Append(std::string_view(p, n)); }
};

constexpr std::string_view kLocalReplacement = "?";
constexpr std::string_view kWideReplacement("\xFD\xFF", 2);  // U+FFFD, little-endian

std::u16string BytesToWide(std::string_view bytes) {
  std::u16string w(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return w;
}

std::u16string TakeWide(StringSink& sink) {
  std::u16string w = BytesToWide(sink.s);
  WipeMemory(sink.s.data(), sink.s.size());
  return w;
}

// Printable ASCII and the usual control characters: the characters whose conversion the fast
// path below skips. ESC, SO and SI are left out: stateful code pages (ISO-2022) shift with them.
bool IsPlainAsciiUnit(unsigned c) {
  return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r';
}

// Whether the code page writes every plain ASCII character as that one byte, in both directions
// (UTF-8, GBK, GB18030, ISO-8859-x, Windows code pages; not Shift_JIS, where 0x5C is the yen sign,
// nor UTF-7 or UTF-16). Found out once per code page by converting those characters through it.
bool IsUtf8Name(const std::string& codePage) {
  return strcasecmp(codePage.c_str(), "UTF-8") == 0 || strcasecmp(codePage.c_str(), "UTF8") == 0;
}

bool AsciiIsIdentity(const std::string& codePage) {
  if (IsUtf8Name(codePage)) return true;  // the default; no converter needs loading to know it
  thread_local std::map<std::string, bool> known;
  if (auto it = known.find(codePage); it != known.end()) return it->second;
  std::string ascii;
  std::u16string wide;
  for (unsigned c = 1; c < 0x80; ++c) {
    if (!IsPlainAsciiUnit(c)) continue;
    ascii += static_cast<char>(c);
    wide += static_cast<char16_t>(c);
  }
  bool same = false;
  if (iconv_t cd = Descriptor(codePage, kWide); cd != reinterpret_cast<iconv_t>(-1)) {
    StringSink toWide;
    Convert(codePage, kWide, ascii.data(), ascii.size(), kWideReplacement, toWide);
    StringSink toLocal;
    Convert(kWide, codePage, reinterpret_cast<const char*>(wide.data()), wide.size() * 2,
            kLocalReplacement, toLocal);
    same = BytesToWide(toWide.s) == wide && toLocal.s == ascii;
  }
  known.emplace(codePage, same);
  return same;
}

template <typename Units>
bool AllPlainAsciiScalar(const Units& text) {
  for (auto u : text)
    if (!IsPlainAsciiUnit(static_cast<std::make_unsigned_t<decltype(u)>>(u))) return false;
  return true;
}

// Texts here are PFX and seal texts of kilobytes: 16 bytes at a time, the rare tab or line break
// sending only its own block to the exact test.
bool AllPlainAscii(std::string_view text) {
#if defined(__x86_64__)
  std::size_t i = 0;
  const __m128i below = _mm_set1_epi8(0x1F), above = _mm_set1_epi8(0x7F);
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    // Signed: bytes from 0x80 up are negative and fail the first test.
    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(c, below), _mm_cmplt_epi8(c, above));
    if (_mm_movemask_epi8(printable) != 0xFFFF && !AllPlainAsciiScalar(text.substr(i, 16)))
      return false;
  }
  return AllPlainAsciiScalar(text.substr(i));
#else
  return AllPlainAsciiScalar(text);
#endif
}
bool AllPlainAscii(std::u16string_view text) {
  return AllPlainAsciiScalar(text);
}

// The fast path of the conversions: plain ASCII text in a code page that writes it unchanged is
// copied unit by unit rather than sent through iconv.
bool AsciiFastPath(std::u16string_view wide, const std::string& codePage) {
  return AllPlainAscii(wide) && AsciiIsIdentity(codePage);
}
bool AsciiFastPath(std::string_view local, const std::string& codePage) {
  return AllPlainAscii(local) && AsciiIsIdentity(codePage);
}

}  // namespace

std::string LocalCodePage() {
  // Asked by every conversion; read from the settings again only when they changed.
  thread_local std::uint64_t readAt = 0;
  thread_local std::string codePage;
  if (const std::uint64_t now = settings::Generation(); now != readAt) {
    codePage = settings::Current().String("codepage").value_or("UTF-8");
    readAt = now;
  }
  return codePage;
}

std::string WideToLocal(std::u16string_view wide) {
  wide = wide.substr(0, wide.find(u'\0'));
  const std::string codePage = LocalCodePage();
  if (AsciiFastPath(wide, codePage)) return std::string(wide.begin(), wide.end());
  StringSink sink;
  Convert(kWide, codePage, reinterpret_cast<const char*>(wide.data()), wide.size() * 2,
          kLocalReplacement, sink);
  return std::move(sink.s);
}

SecretString WideToLocalSecret(std::u16string_view wide) {
  wide = wide.substr(0, wide.find(u'\0'));
  const std::string codePage = LocalCodePage();
  SecretSink sink;
  if (AsciiFastPath(wide, codePage)) {
    for (char16_t u : wide) {
      const char c = static_cast<char>(u);
      sink.append(&c, 1);
    }
    return std::move(sink.s);
  }
  Convert(kWide, codePage, reinterpret_cast<const char*>(wide.data()), wide.size() * 2,
          kLocalReplacement, sink);
  return std::move(sink.s);
}

std::u16string LocalToWide(std::string_view local) {
  local = local.substr(0, local.find('\0'));
  const std::string codePage = LocalCodePage();
  if (AsciiFastPath(local, codePage)) {
    std::u16string wide(local.size(), u'\0');
    WidenPlainAscii(local, wide.data());
    return wide;
  }
  StringSink sink;
  Convert(codePage, kWide, local.data(), local.size(), kWideReplacement, sink);
  return TakeWide(sink);
}

SecretU16 LocalToWideSecret(std::string_view local) {
  local = local.substr(0, local.find('\0'));
  const std::string codePage = LocalCodePage();
  if (AsciiFastPath(local, codePage)) {
    std::u16string units(local.begin(), local.end());
    SecretU16 out(units);
    WipeMemory(units.data(), units.size() * sizeof(char16_t));
    return out;
  }
  SecretSink sink;
  Convert(codePage, kWide, local.data(), local.size(), kWideReplacement, sink);
  std::u16string_view units(reinterpret_cast<const char16_t*>(sink.s.c_str()), sink.s.size() / 2);
  return SecretU16(units);
}

void WidenPlainAscii(std::string_view local, char16_t* out) {
  std::size_t i = 0;
#if defined(__x86_64__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= local.size(); i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(local.data() + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(c, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(c, zero));
  }
#endif
  for (; i < local.size(); ++i) out[i] = static_cast<unsigned char>(local[i]);
}

bool CodePageKeepsAscii() {
  // Asked again only when the settings changed.
  thread_local std::uint64_t readAt = 0;
  thread_local bool keeps = false;
  if (const std::uint64_t now = settings::Generation(); now != readAt) {
    keeps = AsciiIsIdentity(LocalCodePage());
    readAt = now;
  }
  return keeps;
}

#if defined(__x86_64__)
// 32 bytes at a time where the processor has AVX2: the units tested and written so far.
__attribute__((target("avx2"))) std::size_t WidenPlainAsciiAvx2(std::string_view local,
                                                                 char16_t* out) {
  const __m256i below = _mm256_set1_epi8(0x1F), above = _mm256_set1_epi8(0x7F);
  std::size_t i = 0;
  for (; i + 32 <= local.size(); i += 32) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(local.data() + i));
    const __m256i printable =
        _mm256_and_si256(_mm256_cmpgt_epi8(c, below), _mm256_cmpgt_epi8(above, c));
    if (static_cast<std::uint32_t>(_mm256_movemask_epi8(printable)) != 0xFFFFFFFFu) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_cvtepu8_epi16(_mm256_castsi256_si128(c)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16),
                        _mm256_cvtepu8_epi16(_mm256_extracti128_si256(c, 1)));
  }
  return i;
}
#endif

bool WidenIfPlainAscii(std::string_view local, char16_t* out) {
  std::size_t i = 0;
#if defined(__x86_64__)
  // A block with a tab or line break (or anything else) is left to the 16-byte loop below.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) i = WidenPlainAsciiAvx2(local, out);
  // Tested and widened 16 bytes at a time; a zero byte is no plain ASCII unit and fails the test.
  const __m128i below = _mm_set1_epi8(0x1F), above = _mm_set1_epi8(0x7F), zero = _mm_setzero_si128();
  for (; i + 16 <= local.size(); i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(local.data() + i));
    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(c, below), _mm_cmplt_epi8(c, above));
    if (_mm_movemask_epi8(printable) != 0xFFFF && !AllPlainAsciiScalar(local.substr(i, 16)))
      return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(c, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(c, zero));
  }
#endif
  for (; i < local.size(); ++i) {
    const auto c = static_cast<unsigned char>(local[i]);
    if (!IsPlainAsciiUnit(c)) return false;
    out[i] = c;
  }
  return true;
}

bool ConvertsUnitForUnit(std::string_view local) {
  return local.find('\0') == std::string_view::npos && AsciiFastPath(local, LocalCodePage());
}

std::string Recode(std::string_view text, const char* fromCode, const char* toCode) {
  StringSink sink;
  std::string_view replacement =
      std::string_view(toCode) == kWide ? kWideReplacement : kLocalReplacement;
  Convert(fromCode, toCode, text.data(), text.size(), replacement, sink);
  return std::move(sink.s);
}

std::u16string Utf8ToWide(std::string_view utf8) {
  if (AllPlainAscii(utf8)) {
    std::u16string wide(utf8.size(), u'\0');
    WidenPlainAscii(utf8, wide.data());
    return wide;
  }
  StringSink sink;
  Convert("UTF-8", kWide, utf8.data(), utf8.size(), kWideReplacement, sink);
  return TakeWide(sink);
}

std::string WideToUtf8(std::u16string_view wide) {
  if (AllPlainAscii(wide)) return std::string(wide.begin(), wide.end());
  StringSink sink;
  Convert(kWide, "UTF-8", reinterpret_cast<const char*>(wide.data()), wide.size() * 2,
          "\xEF\xBF\xBD", sink);
  return std::move(sink.s);
}

}  // namespace vq::text
