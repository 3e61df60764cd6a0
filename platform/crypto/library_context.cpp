#include "platform/crypto/library_context.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

namespace vq::crypto {
namespace {

class OwnContext {
 public:
  OwnContext() : ctx_(OSSL_LIB_CTX_new()) {
    // A null context would make the loads below change the process's default context.
    if (ctx_ == nullptr) return;
    legacy_ = OSSL_PROVIDER_load(ctx_, "legacy");
    default_ = OSSL_PROVIDER_load(ctx_, "default");
  }
  // Runs when the module is unloaded or the process ends, so a module that is loaded and unloaded
  // again does not leave a context behind each time.
  ~OwnContext() {
    if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
    if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
    OSSL_LIB_CTX_free(ctx_);
  }
  OwnContext(const OwnContext&) = delete;
  OwnContext& operator=(const OwnContext&) = delete;

  OSSL_LIB_CTX* get() const { return ctx_; }

 private:
  OSSL_LIB_CTX* ctx_;
  OSSL_PROVIDER* legacy_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
};

}  // namespace

OSSL_LIB_CTX* LibraryContext() {
  static OwnContext context;
  return context.get();
}

}  // namespace vq::crypto
