// Module-wide state: the count of live objects and server locks that DllCanUnloadNow reads.
#pragma once

namespace vq::control {

void AddModuleReference();
void ReleaseModuleReference();
long ModuleReferenceCount();

}  // namespace vq::control
