/*
 * Builds a listing of PKCS#11 modules, their slots and tokens, and the key containers on them. The
 * named provider's module comes first, reached through OpenToken so that the slot in use can be
 * marked; the modules registered with p11-kit follow. Failures are recorded at the level where
 * they occur, be it provider, module or token, and the listing goes on with the rest.
 */
#include "platform/provider/token_inventory.h"

#include <cstdlib>
#include <cstring>

#include "platform/provider/container_objects.h"
#include "platform/provider/context_state.h"
#include "platform/provider/module_discovery.h"
#include "platform/provider/p11kit_library.h"
#include "platform/provider/provider_table.h"
#include "platform/provider/token_connection.h"

namespace vq::provider {
namespace {

// Returns an empty string when p11-kit is unavailable or cannot format the URI.
std::string TokenUri(const CK_TOKEN_INFO& info) {
  const detail::P11KitLibrary* lib = detail::P11Kit();
  if (lib == nullptr) return {};
  P11KitUri* uri = lib->p11_kit_uri_new();
  if (uri == nullptr) return {};
  // Fills the URI's own token record, from which the formatter takes the token's attributes.
  std::memcpy(lib->p11_kit_uri_get_token_info(uri), &info, sizeof info);
  char* text = nullptr;
  std::string out;
  if (lib->p11_kit_uri_format(uri, P11_KIT_URI_FOR_TOKEN, &text) == P11_KIT_URI_OK &&
      text != nullptr)
    out = text;
  // The formatter allocates the text, so it is copied to the result first and then freed here;
  // free accepts null.
  std::free(text);
  lib->p11_kit_uri_free(uri);
  return out;
}

void ReadContainers(CK_FUNCTION_LIST* f, TokenListing& token) {
  CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
  // A read-only session is enough for listing. It shares the login state the application already
  // has on this token.
  CK_RV rv = f->C_OpenSession(token.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &handle);
  if (rv != CKR_OK) {
    token.containersError = Status::TokenUnavailable;
    return;
  }
  // Closes the session on each way out, including a failed listing.
  p11::UniqueSession session({f, handle});
  auto list = detail::ListContainers(session.get());
  if (!list) {
    token.containersError = list.status();
    return;
  }
  bool first = true;
  for (const detail::ContainerInfo& c : *list) {
    // A marked container is listed with both key kinds whatever was found: marked with only a
    // signature key still shows exchange as true. The first container in the list's order is
    // reported as the default.
    token.containers.push_back(ContainerListing{
        .name = c.name,
        .ours = c.marked,
        .signature = c.marked || c.signature,
        .exchange = c.marked || c.exchange,
        .certificate = c.hasCertificate,
        .isDefault = first,
    });
    first = false;
  }
}

ModuleListing ListModule(std::string name, std::string path, CK_FUNCTION_LIST* f,
                         std::optional<CK_SLOT_ID> usedSlot) {
  ModuleListing module{std::move(name), std::move(path), std::nullopt, {}};
  CK_ULONG count = 0;
  // CK_FALSE includes slots without a token, so empty readers appear in the listing as well.
  if (f->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK) {
    module.error = Status::TokenUnavailable;
    return module;
  }
  std::vector<CK_SLOT_ID> slots(count);
  if (f->C_GetSlotList(CK_FALSE, slots.data(), &count) != CKR_OK) count = 0;
  slots.resize(count);
  for (CK_SLOT_ID slot : slots) {
    TokenListing token;
    token.slot = slot;
    CK_SLOT_INFO slotInfo{};
    if (f->C_GetSlotInfo(slot, &slotInfo) == CKR_OK) {
      token.slotDescription =
          p11::TrimPadded(slotInfo.slotDescription, sizeof slotInfo.slotDescription);
      token.present = slotInfo.flags & CKF_TOKEN_PRESENT;
    }
    CK_TOKEN_INFO info{};
    // Without a token, or when its details cannot be read, the entry keeps just the slot's id and
    // what C_GetSlotInfo gave.
    if (token.present && f->C_GetTokenInfo(slot, &info) == CKR_OK) {
      token.label = p11::TrimPadded(info.label, sizeof info.label);
      token.manufacturer = p11::TrimPadded(info.manufacturerID, sizeof info.manufacturerID);
      token.model = p11::TrimPadded(info.model, sizeof info.model);
      token.serial = p11::TrimPadded(info.serialNumber, sizeof info.serialNumber);
      // usedSlot is empty for modules the provider is not using, so none of their tokens is
      // marked.
      token.used = usedSlot && *usedSlot == slot;
      token.initialised = info.flags & CKF_TOKEN_INITIALIZED;
      // An uninitialised token holds nothing to list, and no URI can name it for good.
      if (token.initialised) {
        token.uri = TokenUri(info);
        ReadContainers(f, token);
      }
    }
    module.tokens.push_back(std::move(token));
  }
  return module;
}

}  // namespace

Inventory ListTokens(std::string_view providerName) {
  Inventory inventory;
  std::optional<ProviderEntry> entry = FindProvider(providerName);
  std::string usedPath;
  if (!entry) {
    inventory.providerError = Status::NoProvider;
  } else {
    usedPath = entry->module;
    std::unique_ptr<detail::TokenLease> lease;
    // This is the full opening path: for a soft token entry it can create the token if it does not
    // exist yet.
    Status s = detail::OpenToken(*entry, lease);
    const char* source = entry->softToken ? "embedded soft token"
                         : entry->discovered ? "found through p11-kit"
                                             : "named by settings";
    if (s != Status::Ok) {
      inventory.providerError = s;
      // The token could not be opened, but the module may still work. Listing its slots shows what
      // is there; only if the module fails too is it entered with its own error and no tokens.
      auto functions = detail::InitializedModule(entry->module);
      if (functions)
        inventory.modules.push_back(ListModule(source, entry->module, *functions, std::nullopt));
      else
        inventory.modules.push_back(ModuleListing{source, entry->module, functions.status(), {}});
    } else {
      detail::Token& token = lease->token();
      // Holding the token's mutex keeps other contexts from working on it during the listing, and
      // the lease keeps the module from being finalised. The lock is declared after the lease and
      // so is released before it.
      std::lock_guard lock(token.mutex);
      inventory.modules.push_back(ListModule(source, entry->module, token.functions, token.slot));
    }
  }
  for (const detail::RegisteredModule& registered : detail::RegisteredModules()) {
    // The provider's own module is already in the list. The paths are compared as plain text.
    if (registered.path == usedPath) continue;
    auto functions = detail::InitializedModule(registered.path);
    // A module that cannot be loaded or initialised still gets an entry carrying its error.
    if (!functions) {
      inventory.modules.push_back(
          ModuleListing{registered.name, registered.path, functions.status(), {}});
      continue;
    }
    inventory.modules.push_back(
        ListModule(registered.name, registered.path, *functions, std::nullopt));
  }
  return inventory;
}

}  // namespace vq::provider
