// BridgeService: what the bridge answers to one HTTP request.
//
// The surface (kept stable for pages, the JavaScript client and scripts):
//   POST   /v1/session            -> {"session": ID}
//   POST   /v1/session/ID/call    {"member": NAME, "args": [...]} -> the `vq session` answer
//   DELETE /v1/session/ID         -> 204
//   GET    /v1/ping               -> 204 (runs nothing; lets the client tell "not running" apart)
//   GET    /, /demo.js, ...       -> the bridge's own pages
// Every request is checked in this order, and the first failure answers:
//   1. the Host header names the bridge (127.0.0.1, localhost or [::1] with its port), else 400
//      (missing, repeated) or 403 — this is what stops DNS rebinding;
//   2. the method is one the path takes (405), and nothing that runs a member answers a GET;
//   3. POST and DELETE, and their CORS preflights, come from an approved Origin (OriginPolicy) or
//      present the access token; a missing Origin, "null" or an unapproved one is 403;
//   4. POST bodies are JSON (415 otherwise), at most the size limit (413), well-formed (400).
// CORS headers go only to approved origins; the preflight also answers Chromium's private/local
// network access question. Arguments are never logged: a log line names the method, the path's
// route, the caller and the member only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "apps/bridge/access_token.h"
#include "apps/bridge/origin_policy.h"
#include "apps/bridge/session_registry.h"
#include "platform/http/http_message.h"

namespace vq::bridge {

class BridgeService {
 public:
  using Logger = std::function<void(const std::string& line)>;

  BridgeService(int port, std::size_t maxBodyBytes, OriginPolicy& origins, const AccessToken* token,
                SessionRegistry& sessions, Logger log);

  // The checks that need neither the body nor the local user (1, 2, and of 4 the type and the
  // declared size), so that such a request is refused before its body is read. Nothing when the
  // request may go on.
  std::optional<http::HttpResponse> Precheck(const http::HttpRequest& request);
  // The whole answer (runs Precheck's checks too).
  http::HttpResponse Handle(const http::HttpRequest& request);

 private:
  struct Caller {
    std::string owner;   // the origin, or kTokenOwner
    std::string origin;  // empty for the access-token holder
  };
  enum class Route { Ping, Sessions, Session, Call, Asset, Unknown };
  struct Target {
    Route route = Route::Unknown;
    std::string sessionId;
  };

  static Target Parse(const std::string& path);
  std::optional<http::HttpResponse> CheckHost(const http::HttpRequest& request) const;
  std::optional<http::HttpResponse> CheckMethod(const http::HttpRequest& request,
                                                const Target& target) const;
  // The caller of a request that changes state; or the refusal.
  std::optional<http::HttpResponse> Authorize(const http::HttpRequest& request, Caller* caller);
  std::optional<http::HttpResponse> CheckBody(const http::HttpRequest& request,
                                              bool bodyRead) const;

  http::HttpResponse Preflight(const Target& target) const;
  http::HttpResponse OpenSession(const http::HttpRequest& request, const Caller& caller);
  http::HttpResponse CallMember(const http::HttpRequest& request, const Target& target,
                                const Caller& caller, std::string* member);
  http::HttpResponse CloseSession(const Target& target, const Caller& caller);
  http::HttpResponse ServeAsset(const http::HttpRequest& request) const;
  void AddCors(http::HttpResponse& response, const Caller& caller) const;
  void LogLine(const http::HttpRequest& request, const http::HttpResponse& response,
               const std::string& who, const std::string& member) const;

  int port_;
  std::size_t maxBodyBytes_;
  OriginPolicy& origins_;
  const AccessToken* token_;
  SessionRegistry& sessions_;
  Logger log_;
};

}  // namespace vq::bridge
