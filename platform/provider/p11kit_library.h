// P11KitLibrary: p11-kit, loaded on first use. Only the discovery of registered token modules and
// PKCS#11 URIs need it; most processes that load the module (and every short `vq call`) never
// look for a token, and would otherwise map p11-kit and libffi and resolve their symbols at start.
// Loaded once, for the life of the process; a process that already uses p11-kit shares the one
// copy the loader holds.
#pragma once

#include <p11-kit/p11-kit.h>
#include <p11-kit/uri.h>

namespace vq::provider::detail {

// The p11-kit functions the provider calls, by their p11-kit names.
struct P11KitLibrary {
  decltype(&::p11_kit_uri_new) p11_kit_uri_new = nullptr;
  decltype(&::p11_kit_uri_free) p11_kit_uri_free = nullptr;
  decltype(&::p11_kit_uri_parse) p11_kit_uri_parse = nullptr;
  decltype(&::p11_kit_uri_format) p11_kit_uri_format = nullptr;
  decltype(&::p11_kit_uri_get_token_info) p11_kit_uri_get_token_info = nullptr;
  decltype(&::p11_kit_uri_match_token_info) p11_kit_uri_match_token_info = nullptr;
  decltype(&::p11_kit_modules_load) p11_kit_modules_load = nullptr;
  decltype(&::p11_kit_modules_release) p11_kit_modules_release = nullptr;
  decltype(&::p11_kit_module_get_name) p11_kit_module_get_name = nullptr;
  decltype(&::p11_kit_module_get_filename) p11_kit_module_get_filename = nullptr;
};

// The library with every function found; null when p11-kit is not installed or lacks one of
// them (no module is then registered, and no PKCS#11 URI parses). Loaded on the first call;
// thread-safe.
const P11KitLibrary* P11Kit();

}  // namespace vq::provider::detail
