/*
 * Opens p11-kit at run time and binds its functions into one table that callers reach through
 * P11Kit(). The table is all or nothing: a single missing symbol gives null, so callers test the
 * pointer and not each function.
 */
#include "platform/provider/p11kit_library.h"

#include <memory>

#include "platform/dynlib/symbol_binder.h"

namespace vq::provider::detail {
namespace {

std::unique_ptr<P11KitLibrary> Load() {
  // Never released: modules p11-kit loaded may hold on to it until the process ends.
  static const auto& lib = dynlib::LoadLibraryForever("libp11-kit.so.0");
  if (!lib) return nullptr;
  auto out = std::make_unique<P11KitLibrary>();
  dynlib::SymbolBinder bind(lib);
  bind.Bind(out->p11_kit_uri_new, "p11_kit_uri_new");
  bind.Bind(out->p11_kit_uri_free, "p11_kit_uri_free");
  bind.Bind(out->p11_kit_uri_parse, "p11_kit_uri_parse");
  bind.Bind(out->p11_kit_uri_format, "p11_kit_uri_format");
  bind.Bind(out->p11_kit_uri_get_token_info, "p11_kit_uri_get_token_info");
  bind.Bind(out->p11_kit_uri_match_token_info, "p11_kit_uri_match_token_info");
  bind.Bind(out->p11_kit_modules_load, "p11_kit_modules_load");
  bind.Bind(out->p11_kit_modules_release, "p11_kit_modules_release");
  bind.Bind(out->p11_kit_module_get_name, "p11_kit_module_get_name");
  bind.Bind(out->p11_kit_module_get_filename, "p11_kit_module_get_filename");
  if (!bind.complete()) return nullptr;
  return out;
}

}  // namespace

const P11KitLibrary* P11Kit() {
  // The first call decides for the whole process, and a failed load is not retried. The table is
  // released from its owner and never deleted, so it stays valid even during static destruction.
  static const P11KitLibrary* const library = Load().release();
  return library;
}

}  // namespace vq::provider::detail
