// Translation: the component's texts for people in the user's language, from gettext catalogues
// (po/*.po in the tree, built with msgfmt into share/locale/LANG/LC_MESSAGES/vq-tovrin.mo).
//
// Every text a person reads goes through Tr, with the English text as the key; xgettext finds
// them by that name (po/README.md tells how to refresh the catalogue). Texts come back as UTF-8.
// Without a catalogue for the language, or with no language set, the English text is the answer.
//
//   std::cerr << text::Tr("Type the text to sign, then Ctrl-D.") << "\n";
//   std::cerr << text::Tr("cannot read {0}: {1}", {path, reason}) << "\n";
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vq::text {

// The text domain, and the name of every catalogue file.
inline constexpr const char* kTextDomain = "vq-tovrin";

// Takes the language from the environment for the whole process (a program's first step, before
// any text is made). LANGUAGE, LC_ALL, LC_MESSAGES and LANG choose as gettext has them choose;
// a language whose system locale is not installed is still used for the component's own texts.
void UseLanguageOfEnvironment();

// The language of the texts: "zh_CN", "en" ... ("en" when none is set).
std::string ActiveLanguage();

// Whether texts are told in Chinese.
bool ChineseTexts();

// `english` in the active language.
const char* Tr(const char* english);

// Marks a text for the catalogues where it is written (a table of names below the commands)
// without translating it there: whoever shows it passes it through Tr.
constexpr const char* TrNoop(const char* english) {
  return english;
}

// `english` in the active language, with {0}, {1} ... replaced by `args` in that order.
std::string Tr(const char* english, std::initializer_list<std::string_view> args);

// Replaces {0}, {1} ... in `pattern` by `args` (a number without an argument stays as written).
std::string FillPlaceholders(std::string_view pattern,
                             std::initializer_list<std::string_view> args);

}  // namespace vq::text
