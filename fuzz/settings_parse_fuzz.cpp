// Fuzzes the settings parser: any text parses or is refused with a message that names the file,
// and whatever parses can be read through every lookup without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/settings/settings.h"

namespace {

// Reads every key of a table the ways the facilities read theirs, into sub-tables and arrays of
// tables too, down to a bounded depth.
void ReadAll(const vq::settings::Settings& table, int depth) {
  if (depth > 8) return;
  for (const std::string& key : table.Keys()) {
    (void)table.String(key);
    (void)table.Integer(key);
    (void)table.Boolean(key);
    (void)table.Strings(key);
    (void)table.Integers(key);
    if (auto sub = table.Table(key, true)) ReadAll(*sub, depth + 1);
    for (const auto& element : table.Tables(key)) ReadAll(element, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = vq::settings::Settings::Parse(text, "fuzz.toml");
  if (!parsed) {
    if (parsed.message().rfind("fuzz.toml:", 0) != 0) std::abort();
    return 0;
  }
  ReadAll(*parsed, 0);
  // The dotted paths the component itself reads.
  for (const char* path : {"codepage", "registry.path", "dialog.answers", "drives.emulated",
                           "device.emulated", "providers", "signing.pfx_max_bytes"}) {
    (void)parsed->String(path);
    (void)parsed->Integer(path);
    (void)parsed->Strings(path);
    (void)parsed->Tables(path);
    (void)parsed->Table(path);
  }
  return 0;
}
