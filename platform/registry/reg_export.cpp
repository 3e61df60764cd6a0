/*
 * Renders a registry subtree as the registry editor's text by walking keys recursively. ExportText
 * resolves the hive name and path to a Key, and ExportKey appends that key's block and then those
 * of its subkeys to one shared string. ValueLine chooses between a quoted string and a hex list,
 * and tells HexData how long the name part is so that the first line wraps in the right place. A
 * failure other than a subkey vanishing during the walk ends the export, and its status is
 * returned in place of the text.
 */
#include "platform/registry/reg_export.h"

#include <cstdio>

#include "platform/text/local_text.h"

namespace vq::registry {
namespace {

std::string ToUtf8(std::string_view local) {
  const std::string cp = text::LocalCodePage();
  return text::Recode(local, cp.c_str(), "UTF-8");
}

std::string Quoted(std::string_view local) {
  std::string out = "\"";
  // Escaping follows the recoding because a GBK trail byte can equal a backslash; in UTF-8 a byte
  // of that value is always the character itself.
  for (char c : ToUtf8(local)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

// hex(T):xx,xx,... wrapped the way the registry editor wraps it: lines of at most 80 characters,
// continued with a backslash and two blanks.
std::string HexData(std::size_t prefixLength, std::uint32_t type, std::string_view bytes) {
  std::string out = type == REG_SZ ? "hex(1):" : "hex(" + std::to_string(type) + "):";
  std::size_t column = prefixLength + out.size();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bytes[i]));
    out += b;
    column += 2;
    if (i + 1 < bytes.size()) {
      out += ',';
      ++column;
      // At column 76 one more byte, its comma and the backslash still fit: 76 + 2 + 1 + 1 = 80.
      if (column > 76) {
        out += "\\\n  ";
        column = 2;
      }
    }
  }
  return out;
}

std::string ValueLine(const Value& v) {
  std::string line = v.name.empty() ? "@" : Quoted(v.name);
  line += '=';
  if (v.type == REG_SZ && v.data.find('\0') == std::string::npos) return line + Quoted(v.data);
  if (v.type == REG_SZ) {
    // The editor's hex(1) is the UTF-16LE text with its terminator.
    std::string bytes;
    std::string_view d = v.data;
    // "a", zero, "b" becomes 61 00, 00 00, 62 00, and the terminator after the loop adds 00 00.
    for (std::size_t start = 0;;) {  // zero bytes are kept: convert the pieces between them
      std::size_t z = d.find('\0', start);
      std::u16string piece = text::LocalToWide(d.substr(start, z - start));
      for (char16_t u : piece) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
      }
      if (z == std::string_view::npos) break;
      bytes += std::string(2, '\0');
      start = z + 1;
    }
    bytes += std::string(2, '\0');
    return line + HexData(line.size(), v.type, bytes);
  }
  return line + HexData(line.size(), v.type, v.data);
}

Status ExportKey(const Key& key, std::string& out) {
  out += '[';
  out += ToUtf8(key.FullName());
  out += "]\n";
  auto values = key.Values();
  if (!values) return Status::Failed;
  for (const Value& v : *values)
    if (v.name.empty()) out += ValueLine(v) + '\n';
  for (const Value& v : *values)
    if (!v.name.empty()) out += ValueLine(v) + '\n';
  out += '\n';
  auto subkeys = key.Subkeys();
  if (!subkeys) return Status::Failed;
  for (const std::string& name : *subkeys) {
    auto sub = key.OpenSubkey(name);
    if (!sub) {
      if (sub.status() == Status::NotFound) continue;  // deleted meanwhile by another process
      return sub.status();
    }
    if (Status s = ExportKey(*sub, out); s != Status::Ok) return s;
  }
  return Status::Ok;
}

}  // namespace

Result<std::string, Status> ExportText(std::string_view keyPath) {
  while (!keyPath.empty() && keyPath.back() == '\\') keyPath.remove_suffix(1);
  std::string out = "Windows Registry Editor Version 5.00\n\n";
  if (keyPath.empty()) {
    for (Hive h : kAllHives) {
      auto key = Key::Open(h, {});
      if (!key) return key.status();
      if (Status s = ExportKey(*key, out); s != Status::Ok) return s;
    }
  } else {
    const auto sep = keyPath.find('\\');
    auto hive = HiveFromName(keyPath.substr(0, sep));
    if (!hive) return Status::NotFound;
    // Without this test npos + 1 would wrap to 0, and a bare "HKLM" would be looked up as a key
    // below itself.
    std::string_view rest =
        sep == std::string_view::npos ? std::string_view{} : keyPath.substr(sep + 1);
    auto key = Key::Open(*hive, rest);
    if (!key) return key.status();
    if (Status s = ExportKey(*key, out); s != Status::Ok) return s;
  }
  return out;
}

}  // namespace vq::registry
