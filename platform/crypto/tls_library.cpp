#include "platform/crypto/tls_library.h"

#include <memory>

#include "platform/dynlib/dynlib.h"

namespace vq::crypto {
namespace {

std::unique_ptr<TlsLibrary> Load() {
  // Never released: contexts made through it may outlive any owner the module could give it.
  static const auto& ssl = *new dynlib::LibraryHandle(dynlib::LoadLibrary("libssl.so.3"));
  if (!ssl) return nullptr;
  auto lib = std::make_unique<TlsLibrary>();
  bool complete = true;
  auto find = [&complete](auto& function, const char* name) {
    function = dynlib::GetProcAddressAs<std::remove_reference_t<decltype(function)>>(ssl, name);
    complete = complete && function != nullptr;
  };
  find(lib->TLS_client_method, "TLS_client_method");
  find(lib->SSL_CTX_new, "SSL_CTX_new");
  find(lib->SSL_CTX_free, "SSL_CTX_free");
  find(lib->SSL_CTX_set_default_verify_paths, "SSL_CTX_set_default_verify_paths");
  find(lib->SSL_CTX_set_verify, "SSL_CTX_set_verify");
  find(lib->BIO_new_ssl, "BIO_new_ssl");
  find(lib->SSL_get0_param, "SSL_get0_param");
  find(lib->SSL_ctrl, "SSL_ctrl");
  find(lib->SSL_set1_host, "SSL_set1_host");
  find(lib->BIO_ssl_shutdown, "BIO_ssl_shutdown");
  if (!complete) return nullptr;
  return lib;
}

}  // namespace

const TlsLibrary* Tls() {
  static const TlsLibrary* const library = Load().release();
  return library;
}

}  // namespace vq::crypto
