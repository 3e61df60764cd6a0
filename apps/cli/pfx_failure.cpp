/*
 * Inspects the PFX with the given password and reports the first cause that applies: not a PFX at
 * all, then a password that does not open it. When neither applies it reports nothing and returns
 * false.
 */
#include "apps/cli/pfx_failure.h"

#include "platform/text/translation.h"

namespace vq::cli {

using text::Tr;

bool ExplainPfxFailure(Reporter& report, const std::string& name, ByteSpan pfx,
                       const SecretString& password, clientcrypto::PfxFacts* facts) {
  const clientcrypto::PfxFacts found = clientcrypto::InspectPfx(pfx, password);
  // Filled before either test, so the caller has the facts on every return path.
  if (facts != nullptr) *facts = found;
  if (!found.isPfx) {
    report.Cause(
        Tr("{0} is not a PFX file (PKCS#12): give the .pfx or .p12 file that holds your "
           "key and certificate",
           {name}));
    return true;
  }
  if (!found.passwordOk) {
    report.Cause(
        Tr("wrong password for {0}: give the password the PFX was protected with", {name}));
    return true;
  }
  return false;
}

}  // namespace vq::cli
