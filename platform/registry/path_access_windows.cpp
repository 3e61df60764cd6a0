// Whole-path access on the Windows registry: the platform's own calls, key by key, since its
// registry has no transaction that would hold the tests and the write together.
#include "platform/registry/path_access.h"

namespace vq::registry {

Result<std::string, Status> ReadValueAt(Hive hive, std::string_view path, std::string_view name) {
  auto key = Key::Open(hive, path);
  if (!key) return key.status();
  return key->ReadValue(name);
}

WriteOutcome WriteValueAt(Hive hive, std::string_view path, std::string_view name,
                          std::string_view data, WriteConditions conditions) {
  if (!conditions.requiredValue.empty() && !ReadValueAt(hive, path, conditions.requiredValue))
    return WriteOutcome::MissingRequired;
  if (conditions.keepExisting && ReadValueAt(hive, path, name)) return WriteOutcome::Present;
  auto key = Key::Create(hive, path);
  if (!key) return WriteOutcome::Failed;
  return key->SetValue(name, data) == Status::Ok ? WriteOutcome::Ok : WriteOutcome::Failed;
}

}  // namespace vq::registry
