/*
 * Keeps the origin and the purpose per thread, so a value set on one thread is not seen on
 * another.
 */
#include "platform/dialog/caller_context.h"

namespace vq::dialog {
namespace {

thread_local std::string callerOrigin;
thread_local std::string currentPurpose;

}  // namespace

void SetCallerOrigin(std::string originUtf8) {
  callerOrigin = std::move(originUtf8);
}
const std::string& CallerOrigin() {
  return callerOrigin;
}

// Saves the old purpose before replacing it; nested scopes must end in reverse order.
ScopedPurpose::ScopedPurpose(std::string purposeUtf8) : previous_(std::move(currentPurpose)) {
  currentPurpose = std::move(purposeUtf8);
}
ScopedPurpose::~ScopedPurpose() {
  currentPurpose = std::move(previous_);
}
const std::string& CurrentPurpose() {
  return currentPurpose;
}

}  // namespace vq::dialog
