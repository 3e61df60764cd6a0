/*
 * Fills a table of libssl functions at run time and shares it with the whole process. The table is
 * complete or absent: one missing symbol makes Load answer null.
 */
#include "platform/crypto/tls_library.h"

#include <memory>

#include "platform/dynlib/symbol_binder.h"

namespace vq::crypto {
namespace {

std::unique_ptr<TlsLibrary> Load() {
  // Never released: contexts made through it may outlive any owner the module could give it.
  static const auto& ssl = dynlib::LoadLibraryForever("libssl.so.3");
  if (!ssl) return nullptr;
  auto lib = std::make_unique<TlsLibrary>();
  dynlib::SymbolBinder bind(ssl);
  bind.Bind(lib->TLS_client_method, "TLS_client_method");
  bind.Bind(lib->SSL_CTX_new, "SSL_CTX_new");
  bind.Bind(lib->SSL_CTX_free, "SSL_CTX_free");
  bind.Bind(lib->SSL_CTX_set_default_verify_paths, "SSL_CTX_set_default_verify_paths");
  bind.Bind(lib->SSL_CTX_set_verify, "SSL_CTX_set_verify");
  bind.Bind(lib->BIO_new_ssl, "BIO_new_ssl");
  bind.Bind(lib->SSL_get0_param, "SSL_get0_param");
  bind.Bind(lib->SSL_ctrl, "SSL_ctrl");
  bind.Bind(lib->SSL_set1_host, "SSL_set1_host");
  bind.Bind(lib->BIO_ssl_shutdown, "BIO_ssl_shutdown");
  if (!bind.complete()) return nullptr;
  return lib;
}

}  // namespace

const TlsLibrary* Tls() {
  // Released from its owner so that it is not destroyed at exit. A null result is kept as well, so
  // a failed load is not tried again.
  static const TlsLibrary* const library = Load().release();
  return library;
}

}  // namespace vq::crypto
