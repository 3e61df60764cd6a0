/*
 * Keeps one atomic count for the module, which several threads may change without a lock; each add
 * needs exactly one release.
 */
#include "control/module_state.h"

#include <atomic>

namespace vq::control {
namespace {
std::atomic<long> g_references{0};
}

void AddModuleReference() {
  g_references.fetch_add(1, std::memory_order_relaxed);
}
void ReleaseModuleReference() {
  g_references.fetch_sub(1, std::memory_order_acq_rel);
}
long ModuleReferenceCount() {
  return g_references.load(std::memory_order_acquire);
}

}  // namespace vq::control
