#include "platform/text/translation.h"

#include <dlfcn.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#ifndef VQ_LOCALE_DIR
#define VQ_LOCALE_DIR "/usr/share/locale"
#endif

namespace vq::text {
namespace {

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// The locale value gettext takes for messages: LC_ALL, else LC_MESSAGES, else LANG.
std::string MessagesLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = Env(name)) return v;
  return {};
}

bool IsPlainLocale(std::string_view locale) {
  return locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

// The catalogues beside the program or library that holds this code (a build tree, or a tree
// unpacked anywhere), else where the installation put them.
std::string LocaleDirectory() {
  Dl_info info{};
  std::vector<std::filesystem::path> candidates;
  if (dladdr(reinterpret_cast<void*>(&LocaleDirectory), &info) != 0 && info.dli_fname != nullptr) {
    std::error_code ec;
    std::filesystem::path self = info.dli_fname;
    if (!self.has_parent_path()) self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // bin/, lib/, lib/<triplet>/ or lib/<triplet>/vq-tovrin/ below the tree's root.
    for (int up = 0; !ec && up < 4 && self.has_parent_path(); ++up) {
      self = self.parent_path();
      candidates.push_back(self.parent_path() / "share/locale");
    }
  }
  for (const auto& dir : candidates) {
    std::error_code ec;
    if (std::filesystem::exists(dir / "zh_CN/LC_MESSAGES" / (std::string(kTextDomain) + ".mo"), ec))
      return dir.string();
  }
  return VQ_LOCALE_DIR;
}

void BindDomain() {
  static std::once_flag once;
  std::call_once(once, [] {
    bindtextdomain(kTextDomain, LocaleDirectory().c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
  });
}

}  // namespace

void UseLanguageOfEnvironment() {
  if (std::setlocale(LC_ALL, "") != nullptr) return;
  // The system lacks the locale the user asked for. Keep UTF-8 and the user's language: gettext
  // takes LANGUAGE whenever the messages locale is other than "C".
  std::setlocale(LC_ALL, "C.UTF-8");
  const std::string wanted = MessagesLocale();
  if (!IsPlainLocale(wanted) && Env("LANGUAGE") == nullptr)
    setenv("LANGUAGE", wanted.substr(0, wanted.find_first_of(".@")).c_str(), 1);
}

std::string ActiveLanguage() {
  const char* current = std::setlocale(LC_MESSAGES, nullptr);
  std::string locale = current != nullptr ? current : "";
  if (IsPlainLocale(locale)) {
    // "C.UTF-8" stands in for a locale the system lacks; LANGUAGE then names the language.
    const char* language = Env("LANGUAGE");
    if (locale == "C" || locale == "POSIX" || locale.empty() || language == nullptr) return "en";
    locale = language;
  } else if (const char* language = Env("LANGUAGE")) {
    locale = language;
  }
  locale = locale.substr(0, locale.find_first_of(":.@"));
  return locale.empty() ? "en" : locale;
}

bool ChineseTexts() {
  return ActiveLanguage().starts_with("zh");
}

const char* Tr(const char* english) {
  if (english == nullptr || *english == '\0') return english;
  BindDomain();
  return dgettext(kTextDomain, english);
}

std::string Tr(const char* english, std::initializer_list<std::string_view> args) {
  return FillPlaceholders(Tr(english), args);
}

}  // namespace vq::text
