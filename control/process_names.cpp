#include "control/process_names.h"

#include <mutex>

#include "control/text_conversion.h"

namespace vq::control {
namespace {

struct Names {
  std::mutex mutex;
  std::string container;
  std::string provider = kDefaultProviderName;
};

Names& State() {
  static Names names;
  return names;
}

// A name must fit its room with its terminator. A longer one is refused rather than cut, so a
// container or provider is never opened under a name the caller did not give.
NameWrite Store(std::string& target, BSTR name) {
  std::string local = ToLocalText(name);
  if (local.size() + 1 > kProcessNameRoom) return NameWrite::TooLong;
  std::lock_guard lock(State().mutex);
  target = std::move(local);
  return NameWrite::Written;
}

}  // namespace

NameWrite SetProcessContainerName(BSTR name) {
  if (EmptyByChars(name)) return NameWrite::Unchanged;
  return Store(State().container, name);
}

NameWrite SetProcessProviderName(BSTR name) {
  if (name == nullptr) return NameWrite::Unchanged;
  return Store(State().provider, name);
}

std::string ProcessContainerName() {
  std::lock_guard lock(State().mutex);
  return State().container;
}

std::string ProcessProviderName() {
  std::lock_guard lock(State().mutex);
  return State().provider;
}

void ResetProcessNames() {
  std::lock_guard lock(State().mutex);
  State().container.clear();
  State().provider = kDefaultProviderName;
}

}  // namespace vq::control
