// Whole-path access to registry values, for callers that know the full path of a key.
//
// Key::Open walks a path key by key, one statement and one read transaction per step. These
// functions reach the key of a whole path through a single statement, and make each call one
// transaction, with the check of the database's layout inside it: a value is read, tested or
// written at the cost of one prepared statement, not one per key of its path. Names compare as
// the registry compares them (registry.h); every path part must be a valid key name.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/common/result.h"
#include "platform/registry/registry.h"

namespace vq::registry {

// RegOpenKeyExA + RegQueryValueExA + RegCloseKey: the data of value `name` of the key at `path`
// below `hive`. NotFound when the key or the value is missing, InvalidName for a bad path, Failed
// when the database cannot be read.
Result<std::string, Status> ReadValueAt(Hive hive, std::string_view path, std::string_view name);
// ReadValueAt that hands the data to `take` while the read still holds it, rather than copying it
// into a string of its own (a caller that converts the data anyway copies it once). Ok when
// `take` was called, with exactly ReadValueAt's failures otherwise.
Status ReadValueInto(Hive hive, std::string_view path, std::string_view name,
                     const std::function<void(std::string_view)>& take);

// What a conditional write found and did.
enum class [[nodiscard]] WriteOutcome{
    Ok,               // written
    Present,          // the key already holds value `name`; nothing written
    MissingRequired,  // the key lacks the required value (or is missing, or could not be read)
    Failed,           // the key could not be made or the value could not be written
};

struct WriteConditions {
  // When not empty: the key must already hold this value, or nothing is written (and no key is
  // made).
  std::string_view requiredValue;
  // True: an existing value `name` is left as it is (answer Present).
  bool keepExisting = false;
};

// RegCreateKeyA of `path` (making every missing key) and RegSetValueExA of `name` (REG_SZ), in
// one write transaction together with the tests of `conditions`, so that nothing can change
// between the tests and the write.
WriteOutcome WriteValueAt(Hive hive, std::string_view path, std::string_view name,
                          std::string_view data, WriteConditions conditions = {});

}  // namespace vq::registry
