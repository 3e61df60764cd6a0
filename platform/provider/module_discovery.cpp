/*
 * Picks a token by walking the PKCS#11 modules registered with p11-kit and testing the tokens in
 * their slots, optionally against a PKCS#11 URI. The registry is read once into a process-wide
 * sorted list, using unmanaged function lists that are released again. DiscoverToken then
 * initialises the modules of that list one at a time through InitializedModule and stops at the
 * first fitting token. FindTokenSlotByUri applies the same slot test to a module the caller
 * already has. When p11-kit cannot be loaded the list is empty and no URI parses.
 */
#include "platform/provider/module_discovery.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/provider/p11kit_library.h"
#include "platform/provider/token_connection.h"

namespace vq::provider::detail {
namespace {

// Runs only for a non-null URI, which can exist only if P11Kit() returned a library, so the
// pointer needs no check here.
struct UriDeleter {
  void operator()(P11KitUri* uri) const { P11Kit()->p11_kit_uri_free(uri); }
};
using UniqueUri = std::unique_ptr<P11KitUri, UriDeleter>;

// Null covers three cases alike: no p11-kit, a failed allocation and text that does not parse as a
// token URI.
UniqueUri ParseTokenUri(const std::string& text) {
  const P11KitLibrary* lib = P11Kit();
  if (lib == nullptr) return nullptr;
  UniqueUri uri(lib->p11_kit_uri_new());
  if (!uri ||
      lib->p11_kit_uri_parse(text.c_str(), P11_KIT_URI_FOR_TOKEN, uri.get()) != P11_KIT_URI_OK)
    return nullptr;
  return uri;
}

// Takes ownership: p11-kit hands out these strings for the caller to free. Null becomes an empty
// string.
std::string TakeString(char* text) {
  std::string out = text != nullptr ? text : "";
  std::free(text);
  return out;
}

// Only the file name counts, so a module is left out whatever directory it is registered from.
bool LeftOut(const std::string& path) {
  const std::string file = std::filesystem::path(path).filename().string();
  return file == "p11-kit-trust.so" || file == "libsofthsm2.so";
}

std::vector<RegisteredModule> ReadRegistry() {
  std::vector<RegisteredModule> modules;
  // Unmanaged: the raw function lists, only to learn names and files. Nothing is initialised
  // here; the modules we go on to use are loaded and initialised by our own loader.
  const P11KitLibrary* lib = P11Kit();
  if (lib == nullptr) return modules;
  CK_FUNCTION_LIST** loaded = lib->p11_kit_modules_load(nullptr, P11_KIT_MODULE_UNMANAGED);
  if (loaded == nullptr) return modules;
  for (CK_FUNCTION_LIST** m = loaded; *m != nullptr; ++m) {
    RegisteredModule module{TakeString(lib->p11_kit_module_get_name(*m)),
                            TakeString(lib->p11_kit_module_get_filename(*m))};
    if (module.path.empty() || LeftOut(module.path)) continue;
    modules.push_back(std::move(module));
  }
  // A module, once in the process, stays (token_connection.h): each one is pinned before p11-kit
  // lets go of its own reference.
  for (const RegisteredModule& module : modules)
    (void)::dlopen(module.path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE | RTLD_NOLOAD);
  lib->p11_kit_modules_release(loaded);
  std::sort(modules.begin(), modules.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return modules;
}

}  // namespace

const std::vector<RegisteredModule>& RegisteredModules() {
  // An empty result is kept as well: the registry is not read again later in the process.
  static const std::vector<RegisteredModule> modules = ReadRegistry();
  return modules;
}

bool IsTokenUri(const std::string& uri) {
  return ParseTokenUri(uri) != nullptr;
}

std::optional<CK_SLOT_ID> FindTokenSlotByUri(CK_FUNCTION_LIST* f, const std::string& text) {
  UniqueUri uri = ParseTokenUri(text);
  if (!uri) return std::nullopt;
  CK_ULONG count = 0;
  if (f->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) return std::nullopt;
  std::vector<CK_SLOT_ID> slots(count);
  if (f->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) return std::nullopt;
  // The second call may report fewer slots than the first. Without the cut, leftover zeros would
  // be tried as slot IDs.
  slots.resize(count);
  for (CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info{};
    if (f->C_GetTokenInfo(slot, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED))
      continue;
    if (P11Kit()->p11_kit_uri_match_token_info(uri.get(), &info) == 1) return slot;
  }
  return std::nullopt;
}

std::optional<DiscoveredToken> DiscoverToken(const std::optional<std::string>& uri) {
  UniqueUri match;
  if (uri) {
    match = ParseTokenUri(*uri);
    // A URI that does not parse ends the search; going on with a null match would accept any
    // initialised token.
    if (!match) return std::nullopt;
  }
  for (const RegisteredModule& module : RegisteredModules()) {
    auto functions = InitializedModule(module.path);
    // A module that fails to initialise or to list its slots is passed over, so one broken module
    // does not hide the tokens of the next.
    if (!functions) continue;
    CK_FUNCTION_LIST* f = *functions;
    CK_ULONG count = 0;
    if (f->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) continue;
    std::vector<CK_SLOT_ID> slots(count);
    if (f->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) continue;
    slots.resize(count);
    for (CK_SLOT_ID slot : slots) {
      CK_TOKEN_INFO info{};
      if (f->C_GetTokenInfo(slot, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED))
        continue;
      if (match && P11Kit()->p11_kit_uri_match_token_info(match.get(), &info) != 1) continue;
      // The label is copied into a string because TrimPadded returns a view into info, which ends
      // with this iteration.
      return DiscoveredToken{module.path,
                             std::string(p11::TrimPadded(info.label, sizeof info.label))};
    }
  }
  return std::nullopt;
}

}  // namespace vq::provider::detail
