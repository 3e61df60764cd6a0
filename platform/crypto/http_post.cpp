/*
 * Posts a DER body with OpenSSL's HTTP client and collects the answer in memory. PostAsn1 splits
 * the URL, prepares a verifying TLS context if the scheme is https, and starts the transfer;
 * OpenSSL then calls TlsLayer back to add TLS to the connection and later remove it. TlsSetup
 * carries the library table, context and host name to that callback. The libssl functions are
 * called through the table from Tls(), so plain http works without it.
 */
#include "platform/crypto/http_post.h"

#include <openssl/http.h>
#include <openssl/ssl.h>

#include <climits>

#include "platform/crypto/openssl_handles.h"
#include "platform/crypto/tls_library.h"

namespace vq::crypto {
namespace {

// Runs only for a non-null context, and one exists only after Tls() has returned the table, so the
// pointer is not tested here.
struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { Tls()->SSL_CTX_free(ctx); }
};
using UniqueSslCtx = std::unique_ptr<SSL_CTX, SslCtxFree>;

// Stays empty for plain http. `ctx` is borrowed from PostAsn1, which keeps the owner alive until
// the transfer is over.
struct TlsSetup {
  const TlsLibrary* lib = nullptr;
  SSL_CTX* ctx = nullptr;
  std::string host;
};

// Called by OpenSSL's HTTP client once the TCP connection stands (connect = 1; detail = 1 when
// TLS is wanted) and before it closes (connect = 0): puts a TLS layer that checks the server's
// certificate and name on top of the connection, and takes it off again.
BIO* TlsLayer(BIO* bio, void* arg, int connect, int detail) {
  auto* tls = static_cast<TlsSetup*>(arg);
  if (connect != 0 && detail != 0) {
    const TlsLibrary& lib = *tls->lib;
    // The 1 asks for the client side of the handshake.
    BIO* sslBio = lib.BIO_new_ssl(tls->ctx, 1);
    SSL* ssl = nullptr;
    if (sslBio == nullptr || BIO_get_ssl(sslBio, &ssl) <= 0 || ssl == nullptr) {
      BIO_free(sslBio);
      return nullptr;
    }
    // An address in the URL is checked against the certificate's IP entries and sent without
    // SNI (which names hosts only); a host name against its DNS names.
    X509_VERIFY_PARAM* param = lib.SSL_get0_param(ssl);
    // Succeeds only if the text parses as an IP address, so the call both sets the check and tells
    // addresses from names.
    const bool byAddress = X509_VERIFY_PARAM_set1_ip_asc(param, tls->host.c_str()) == 1;
    char* name = tls->host.data();  // SNI: what SSL_set_tlsext_host_name passes
    if (!byAddress && (lib.SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                                    name) != 1 ||
                       lib.SSL_set1_host(ssl, tls->host.c_str()) != 1)) {
      // Only the BIO made here is freed; the connection stays with the caller, for whom null means
      // failure.
      BIO_free(sslBio);
      return nullptr;
    }
    return BIO_push(sslBio, bio);
  }
  // True only if the top layer is TLS; a plain connection is returned unchanged.
  if (connect == 0 && BIO_find_type(bio, BIO_TYPE_SSL) == bio) {
    // Errors from the shutdown are dropped up to this mark, so they do not mix with those of the
    // transfer itself.
    ERR_set_mark();
    tls->lib->BIO_ssl_shutdown(bio);
    // Detached first, so that freeing the TLS layer leaves the connection below intact for the
    // caller.
    BIO* below = BIO_pop(bio);
    BIO_free(bio);
    ERR_pop_to_mark();
    return below;
  }
  return bio;
}

void FreeText(char* p) {
  OPENSSL_free(p);
}
using UniqueText = std::unique_ptr<char, OpensslDeleter<FreeText>>;

}  // namespace

Result<Bytes, HttpStatus> PostAsn1(std::string_view url, std::string_view contentType,
                                   ByteSpan body, std::string_view expectedContentType,
                                   std::chrono::seconds timeout) {
  ErrorMark mark;
  const std::string urlText(url);
  int useTls = 0;
  char* hostRaw = nullptr;
  char* portRaw = nullptr;
  char* pathRaw = nullptr;
  if (OSSL_HTTP_parse_url(urlText.c_str(), &useTls, nullptr, &hostRaw, &portRaw, nullptr,
                          &pathRaw, nullptr, nullptr) != 1) {
    return HttpStatus::BadUrl;
  }
  UniqueText host(hostRaw), port(portRaw), path(pathRaw);
  // BIO_new_mem_buf takes the length as an int, so a longer body is refused before the cast.
  if (body.size() > static_cast<std::size_t>(INT_MAX)) return HttpStatus::Failed;

  TlsSetup tls;
  UniqueSslCtx ctx;
  if (useTls != 0) {
    tls.lib = Tls();
    if (tls.lib == nullptr) return HttpStatus::Failed;
    ctx.reset(tls.lib->SSL_CTX_new(tls.lib->TLS_client_method()));
    if (!ctx || tls.lib->SSL_CTX_set_default_verify_paths(ctx.get()) != 1) return HttpStatus::Failed;
    // An OpenSSL client does not verify by default; with this, the handshake fails on a
    // certificate that does not check out.
    tls.lib->SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    tls.ctx = ctx.get();
    tls.host = host.get();
  }
  // The BIO reads `body` in place, so those bytes must stay valid until the transfer ends.
  UniqueBio request(BIO_new_mem_buf(body.data(), static_cast<int>(body.size())));
  if (!request) return HttpStatus::Failed;
  const std::string type(contentType), expected(expectedContentType);
  const int seconds = timeout.count() > INT_MAX ? INT_MAX : static_cast<int>(timeout.count());
  // The 1 after the expected type demands an ASN.1 answer, and the final 0 asks for no keep-alive,
  // so each call uses its own connection.
  UniqueBio answer(OSSL_HTTP_transfer(nullptr, host.get(), port.get(), path.get(), useTls,
                                      nullptr, nullptr, nullptr, nullptr,
                                      useTls != 0 ? TlsLayer : nullptr, &tls, 0, nullptr,
                                      type.c_str(), request.get(), expected.c_str(), 1,
                                      kMaxHttpAnswer, seconds, 0));
  if (!answer) return HttpStatus::Failed;
  Bytes out;
  unsigned char chunk[4096];
  for (;;) {
    const int n = BIO_read(answer.get(), chunk, sizeof chunk);
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
    // Tested after each chunk, so `out` exceeds the cap by at most 4096 bytes before the call
    // gives up.
    if (out.size() > kMaxHttpAnswer) return HttpStatus::TooLarge;
  }
  if (out.empty()) return HttpStatus::Failed;
  return out;
}

}  // namespace vq::crypto
