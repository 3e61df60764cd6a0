/*
 * Hands a UTF-8 password back as a clone and recodes any other by way of a temporary string.
 */
#include "alglib/library_password.h"

#include <cctype>
#include <string>

#include "platform/text/local_text.h"

namespace vq::alglib {
namespace {

bool IsUtf8(std::string codePage) {
  // Upper-casing lets "utf-8" and "Utf8" match too.
  for (char& c : codePage) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return codePage == "UTF-8" || codePage == "UTF8";
}

}  // namespace

SecretString LibraryPassword(const SecretString& localPassword) {
  const std::string codePage = text::LocalCodePage();
  if (IsUtf8(codePage)) return localPassword.Clone();
  std::string utf8 = text::Recode(localPassword.view(), codePage.c_str(), "UTF-8");
  SecretString password{std::string_view(utf8)};
  // The plain std::string would otherwise leave the password in freed memory.
  WipeMemory(utf8.data(), utf8.size());
  return password;
}

}  // namespace vq::alglib
