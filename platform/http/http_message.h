// HttpRequest and HttpResponse: a plain view of one HTTP exchange.
//
// The bridge's request logic works on these values so that it can be tested without sockets;
// http_listener.cpp is the only file that knows the HTTP library.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::http {

// Bodies and header values may hold passwords, PINs and the access token: every copy wipes its
// text when it dies.
struct HttpRequest {
  HttpRequest() = default;
  HttpRequest(const HttpRequest&) = default;
  HttpRequest(HttpRequest&&) noexcept = default;
  HttpRequest& operator=(const HttpRequest&) = default;
  HttpRequest& operator=(HttpRequest&&) noexcept = default;
  ~HttpRequest();

  std::string method;  // "GET", "POST", ...
  std::string path;    // without the query string
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool peerIsLoopback = true;
  // The peer's program runs as the user this process runs as (see peer_owner.h).
  bool peerIsSameUser = true;

  // The value of header `name` (case-insensitive); nothing when absent. `*repeated` is set when
  // the header occurs more than once, which the bridge treats as malformed for the headers it
  // decides on.
  std::optional<std::string> Header(std::string_view name, bool* repeated = nullptr) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string contentType = "application/json";

  void SetHeader(std::string name, std::string value);
  std::optional<std::string> Header(std::string_view name) const;
};

// Case-insensitive ASCII comparison, as header names and host names compare.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view text);

}  // namespace vq::http
