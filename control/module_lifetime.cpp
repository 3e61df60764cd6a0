/*
 * Attach binds the PKCS#12 table; detach frees it, then drops the class object.
 */
#include "control/module_lifetime.h"

#include "alglib/pkcs12.h"
#include "control/class_factory.h"

namespace vq::control {

void OnProcessAttach() {
  alglib::LoadPKCS12Table();
}

void OnProcessDetach() {
  alglib::FreePKCS12Table();
  ReleaseClassObject();
}

}  // namespace vq::control
