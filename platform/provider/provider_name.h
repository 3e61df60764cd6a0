// The name of the token provider: the entry of the built-in provider table, the provider that the
// token members open and the one a module load starts the process-wide provider name with. Defined
// once; every other spelling of it, the UTF-16 one included, is derived from this one.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace vq::provider {

inline constexpr char kDefaultProviderName[] = "BELMOR VELNARD CSP1.0.0";

namespace detail {
// Code unit by code unit: the name is ASCII, which UTF-16 keeps as it is.
inline constexpr auto kDefaultProviderNameUtf16 = [] {
  std::array<char16_t, std::size(kDefaultProviderName)> wide{};
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(kDefaultProviderName[i]));
  }
  return wide;
}();
static_assert(std::string_view(kDefaultProviderName)
                      .find_first_not_of(
                          " .0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") ==
                  std::string_view::npos,
              "the UTF-16 form is a widening only while the name is ASCII");
}  // namespace detail

// The same name as UTF-16, for the certificate property that names the provider of a key.
inline constexpr std::u16string_view kDefaultProviderNameWide(
    detail::kDefaultProviderNameUtf16.data(), detail::kDefaultProviderNameUtf16.size() - 1);

}  // namespace vq::provider
