// ExportText: the registry, or a subtree of it, in the text form of the Windows registry editor's
// export ("Windows Registry Editor Version 5.00"), so that a person or a test can read what is
// kept.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace vq::registry {

// `keyPath` is a hive name (full or short: HKEY_CLASSES_ROOT, HKCR ...) with an optional key path
// below it ("HKEY_CLASSES_ROOT\CLSID"); empty means every hive. The text holds the header line, a
// blank line, and for the key and each key below it (depth first, in enumeration order) a
// "[FULL\NAME]" line, its values (the default value first, as @=), and a blank line. REG_SZ data
// is written "quoted" with \ and " escaped by a backslash, as the registry editor writes them;
// other types, and REG_SZ data holding a zero byte, as hex(TYPE): byte lists. Names and data are
// recoded from the local code page to UTF-8; lines end in "\n".
// The status instead when the key does not exist or the registry cannot be read.
Result<std::string, Status> ExportText(std::string_view keyPath);

}  // namespace vq::registry
