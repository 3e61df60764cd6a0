/*
 * Decides whether a Host header names this bridge and brings origins into one spelling so that
 * they can be compared as text. IsBridgeHost and NormalizeOrigin share SplitHostPort, which tells
 * a missing port from a bad one. IsOwnOrigin compares exactly, so it needs an origin in the form
 * NormalizeOrigin returns.
 */
#include "apps/bridge/host_check.h"

#include <array>
#include <charconv>

#include "platform/http/http_message.h"

namespace vq::bridge {
namespace {

constexpr std::array<std::string_view, 3> kLoopbackNames = {"127.0.0.1", "localhost", "[::1]"};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits "name:port" (the name may be a bracketed IPv6 literal). `port` is -1 when absent, -2
// when present but not a number.
void SplitHostPort(std::string_view text, std::string_view* name, int* port) {
  *port = -1;
  // A colon before the last bracket belongs to the IPv6 address: "[::1]" has no port, while
  // "[::1]:80" splits into "[::1]" and 80.
  std::size_t colon = text.rfind(':');
  std::size_t bracket = text.rfind(']');
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) {
    *name = text;
    return;
  }
  *name = text.substr(0, colon);
  std::string_view digits = text.substr(colon + 1);
  int value = 0;
  // from_chars stops at the first character that is not a digit, so the check on end is what
  // rejects "80x".
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value < 0 ||
      value > 65535) {
    *port = -2;
    return;
  }
  *port = value;
}

}  // namespace

bool IsBridgeHost(std::string_view host, int port) {
  std::string_view name;
  int given = 0;
  SplitHostPort(Trim(host), &name, &given);
  if (given == -2) return false;
  // A Host without a port means 80, the default of http, so plain "localhost" matches just a
  // bridge on port 80.
  if (given == -1) given = 80;
  if (given != port) return false;
  for (std::string_view loopback : kLoopbackNames) {
    if (http::EqualsIgnoreCase(name, loopback)) return true;
  }
  return false;
}

std::optional<std::string> NormalizeOrigin(std::string_view origin) {
  origin = Trim(origin);
  if (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  std::size_t sep = origin.find("://");
  // The origin "null" has no "://" and ends here.
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  std::string scheme = http::ToLowerAscii(origin.substr(0, sep));
  for (char c : scheme) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
      return std::nullopt;
    }
  }
  std::string_view authority = origin.substr(sep + 3);
  if (authority.empty()) return std::nullopt;
  for (char c : authority) {
    // A path, query, fragment, user info or blank means this is not an origin.
    if (c == '/' || c == '?' || c == '#' || c == '@' || c == ' ' || c == '\\' ||
        static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) {
      return std::nullopt;
    }
  }
  std::string_view name;
  int port = 0;
  SplitHostPort(authority, &name, &port);
  if (port == -2 || name.empty()) return std::nullopt;
  std::string out = scheme + "://" + http::ToLowerAscii(name);
  bool defaultPort = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
  if (port >= 0 && !defaultPort) out += ":" + std::to_string(port);
  return out;
}

bool IsOwnOrigin(std::string_view origin, int port) {
  for (std::string_view loopback : kLoopbackNames) {
    std::string own = "http://" + std::string(loopback);
    // Port 80 is left out because NormalizeOrigin drops it for http as well.
    if (port != 80) own += ":" + std::to_string(port);
    if (origin == own) return true;
  }
  return false;
}

}  // namespace vq::bridge
