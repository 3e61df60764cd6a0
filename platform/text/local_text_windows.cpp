// The local code page on Windows: the system's ANSI code page (CP_ACP), or the code page that
// setting `codepage` names ("UTF-8", "GBK", "CP1252", "windows-1251", a number), with the
// system's own conversions. A name the system does not know falls back to UTF-8, as on Linux.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/settings/settings.h"
#include "platform/text/local_text.h"

namespace vq::text {
namespace {

constexpr const char* kWide = "UTF-16LE";
constexpr UINT kUtf16 = 1200;  // the code page number of UTF-16LE

std::string Upper(std::string_view s) {
  std::string u(s);
  std::transform(u.begin(), u.end(), u.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return u;
}

// The code page number of a name; CP_UTF8 for names the system has no code page for.
UINT CodePageOf(std::string_view name) {
  struct Alias {
    const char* name;
    UINT page;
  };
  static constexpr Alias kAliases[] = {
      {"UTF-8", CP_UTF8},    {"UTF8", CP_UTF8},      {"UTF-16LE", kUtf16},
      {"UTF-16", kUtf16},    {"GBK", 936},           {"GB2312", 936},
      {"GB18030", 54936},    {"BIG5", 950},          {"SHIFT_JIS", 932},
      {"SJIS", 932},         {"EUC-KR", 949},        {"EUC-JP", 20932},
      {"ISO-8859-1", 28591}, {"LATIN1", 28591},      {"ISO-8859-2", 28592},
      {"ISO-8859-5", 28595}, {"ISO-8859-15", 28605}, {"KOI8-R", 20866},
      {"US-ASCII", 20127},   {"ASCII", 20127},       {"ANSI_X3.4-1968", 20127},
  };
  const std::string u = Upper(name);
  for (const Alias& a : kAliases)
    if (u == a.name) return a.page;
  std::string_view digits = u;
  for (std::string_view prefix : {"WINDOWS-", "CP", "IBM"}) {
    if (digits.starts_with(prefix)) {
      digits.remove_prefix(prefix.size());
      break;
    }
  }
  UINT page = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), page);
  if (ec == std::errc() && p == digits.data() + digits.size() && page != 0 &&
      (page == kUtf16 || IsValidCodePage(page)))
    return page;
  return CP_UTF8;
}

UINT LocalPage() {
  auto setting = settings::Current().String("codepage");
  return setting ? CodePageOf(*setting) : GetACP();
}

std::u16string ToWide(UINT page, std::string_view text) {
  if (text.empty()) return {};
  if (page == kUtf16) {
    std::u16string w(text.size() / 2, u'\0');
    std::memcpy(w.data(), text.data(), w.size() * 2);
    return w;
  }
  const int n =
      MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string w(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()),
                      reinterpret_cast<wchar_t*>(w.data()), n);
  return w;
}

std::string FromWide(UINT page, std::u16string_view wide) {
  if (wide.empty()) return {};
  if (page == kUtf16)
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  // UTF-8 and UTF-7 take no default character; the others get "?" for what they cannot hold.
  const bool unicodePage = page == CP_UTF8 || page == CP_UTF7;
  const char* defaultChar = unicodePage ? nullptr : "?";
  auto* w = reinterpret_cast<const wchar_t*>(wide.data());
  const int n = WideCharToMultiByte(page, 0, w, static_cast<int>(wide.size()), nullptr, 0,
                                    defaultChar, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(page, 0, w, static_cast<int>(wide.size()), s.data(), n, defaultChar, nullptr);
  return s;
}

}  // namespace

unsigned LocalCodePageNumber() {
  return LocalPage();
}

std::string LocalCodePage() {
  if (auto setting = settings::Current().String("codepage")) return *setting;
  return "CP" + std::to_string(GetACP());
}

std::string WideToLocal(std::u16string_view wide) {
  return FromWide(LocalPage(), wide.substr(0, wide.find(u'\0')));
}

SecretString WideToLocalSecret(std::u16string_view wide) {
  std::string s = FromWide(LocalPage(), wide.substr(0, wide.find(u'\0')));
  SecretString secret(s);
  WipeMemory(s.data(), s.size());
  return secret;
}

std::u16string LocalToWide(std::string_view local) {
  return ToWide(LocalPage(), local.substr(0, local.find('\0')));
}

SecretU16 LocalToWideSecret(std::string_view local) {
  std::u16string w = ToWide(LocalPage(), local.substr(0, local.find('\0')));
  SecretU16 secret(w);
  WipeMemory(w.data(), w.size() * sizeof(char16_t));
  return secret;
}

std::string Recode(std::string_view text, const char* fromCode, const char* toCode) {
  std::u16string w = ToWide(CodePageOf(fromCode), text);
  std::string out = FromWide(CodePageOf(toCode), w);
  WipeMemory(w.data(), w.size() * sizeof(char16_t));
  return out;
}

std::u16string Utf8ToWide(std::string_view utf8) {
  return ToWide(CP_UTF8, utf8);
}

std::string WideToUtf8(std::u16string_view wide) {
  return FromWide(CP_UTF8, wide);
}

// The ANSI code page is the system's: no fast path is assumed for it.
bool ConvertsUnitForUnit(std::string_view) {
  return false;
}

void WidenPlainAscii(std::string_view local, char16_t* out) {
  for (std::size_t i = 0; i < local.size(); ++i) out[i] = static_cast<unsigned char>(local[i]);
}

bool CodePageKeepsAscii() {
  return false;
}

bool WidenIfPlainAscii(std::string_view local, char16_t* out) {
  for (std::size_t i = 0; i < local.size(); ++i) {
    const auto c = static_cast<unsigned char>(local[i]);
    if (!((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r')) return false;
    out[i] = c;
  }
  return true;
}

}  // namespace vq::text
