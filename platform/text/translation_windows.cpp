// The component's texts on Windows: English until catalogues are built for that platform (the
// gettext runtime is not part of it), so every Tr answers its English text.
#include "platform/text/translation.h"

namespace vq::text {

void UseLanguageOfEnvironment() {}

std::string ActiveLanguage() {
  return "en";
}

bool ChineseTexts() {
  return false;
}

const char* Tr(const char* english) {
  return english;
}

std::string Tr(const char* english, std::initializer_list<std::string_view> args) {
  return FillPlaceholders(english, args);
}

}  // namespace vq::text
