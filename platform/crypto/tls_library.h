// TlsLibrary: OpenSSL's TLS library (libssl), loaded on first use. Only a time-stamp request to an
// https address needs TLS; every other use of the module, and every `vq` run, would otherwise map
// libssl and resolve its symbols at start for nothing. Loaded once, for the life of the process;
// a process that already uses libssl shares the one copy the loader holds.
#pragma once

#include <openssl/ssl.h>

namespace vq::crypto {

// The libssl functions the time-stamp client calls, by their OpenSSL names (SSL_ctrl stands in
// for OpenSSL's SSL_set_tlsext_host_name macro).
struct TlsLibrary {
  decltype(&::TLS_client_method) TLS_client_method = nullptr;
  decltype(&::SSL_CTX_new) SSL_CTX_new = nullptr;
  decltype(&::SSL_CTX_free) SSL_CTX_free = nullptr;
  decltype(&::SSL_CTX_set_default_verify_paths) SSL_CTX_set_default_verify_paths = nullptr;
  decltype(&::SSL_CTX_set_verify) SSL_CTX_set_verify = nullptr;
  decltype(&::BIO_new_ssl) BIO_new_ssl = nullptr;
  decltype(&::SSL_get0_param) SSL_get0_param = nullptr;
  decltype(&::SSL_ctrl) SSL_ctrl = nullptr;
  decltype(&::SSL_set1_host) SSL_set1_host = nullptr;
  decltype(&::BIO_ssl_shutdown) BIO_ssl_shutdown = nullptr;
};

// The library with every function found; null when libssl cannot be loaded or lacks one of them
// (https addresses then fail as a failed connection would). Loaded on the first call; thread-safe.
const TlsLibrary* Tls();

}  // namespace vq::crypto
