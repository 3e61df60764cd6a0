#include "control/module_lifetime.h"

#include "control/class_factory.h"

namespace vq::control {

void OnProcessAttach() {}

void OnProcessDetach() { ReleaseClassObject(); }

}  // namespace vq::control
