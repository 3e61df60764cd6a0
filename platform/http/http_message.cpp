/*
 * Request and response headers are plain ordered lists, searched front to back through
 * EqualsIgnoreCase, so a name matches in whatever case it was written and a request can hold
 * duplicates.
 */
#include "platform/http/http_message.h"

#include "platform/common/secret.h"

namespace vq::http {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A to Z are folded, whatever the locale; other bytes must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

HttpRequest::~HttpRequest() {
  // Capacity rather than size, so that bytes left behind by an earlier, longer value are wiped
  // too.
  WipeMemory(body.data(), body.capacity());
  for (auto& [name, value] : headers) WipeMemory(value.data(), value.capacity());
}

std::optional<std::string> HttpRequest::Header(std::string_view name, bool* repeated) const {
  std::optional<std::string> found;
  if (repeated != nullptr) *repeated = false;
  for (const auto& [key, value] : headers) {
    if (!EqualsIgnoreCase(key, name)) continue;
    if (found) {
      if (repeated != nullptr) *repeated = true;
      // The first value wins: with "a: 1" and "A: 2" the result is "1" and *repeated is true.
      continue;
    }
    found = value;
  }
  return found;
}

void HttpResponse::SetHeader(std::string name, std::string value) {
  for (auto& [key, existing] : headers) {
    if (EqualsIgnoreCase(key, name)) {
      // The entry keeps its place and the spelling of its name.
      existing = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace vq::http
