// BridgeService: what the bridge answers to one HTTP request.
//
// The surface (kept stable for pages, the JavaScript client and scripts):
//   POST   /v1/session            -> {"session": ID}
//   POST   /v1/session/ID/call    {"member": NAME, "args": [...]} -> the `vq session` answer
//   DELETE /v1/session/ID         -> 204
//   GET    /v1/ping               -> 204 (runs nothing; lets the client tell "not running" apart)
//   GET    /, /demo.js, ...       -> the bridge's own pages
// Every request is checked in this order, and the first failure answers:
//   0. the connection comes from a program of the user the bridge runs as (the listener looks
//      the peer up in the kernel's socket table), else 403 — an Origin is a browser's word, which
//      any other program on the machine can write;
//   1. the Host header names the bridge (127.0.0.1, localhost or [::1] with its port), else 400
//      (missing, repeated) or 403 — this is what stops DNS rebinding;
//   2. the method is one the path takes (405), and nothing that runs a member answers a GET;
//   3. POST and DELETE, and their CORS preflights, come from an approved Origin (OriginPolicy) or
//      present the access token; a missing Origin, "null" or an unapproved one is 403;
//   4. POST bodies are JSON (415 otherwise), at most the size limit (413), well-formed (400).
// CORS headers go only to approved origins, and to the preflight of an origin nobody has decided
// on yet (a preflight never asks: the request that follows it does); the preflight also answers
// Chromium's private/local network access question. Requests that wait for the local user or for
// a running member call hold no thread: they are answered through the listener's Responder.
// Arguments are never logged: a log line names the method, the path's route, the caller and the
// member only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/bridge/access_token.h"
#include "apps/bridge/origin_policy.h"
#include "apps/bridge/session_registry.h"
#include "apps/bridge/task_pool.h"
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
  using Respond = std::function<void(http::HttpResponse)>;
  // The whole answer (runs Precheck's checks too), given to `respond` exactly once: before this
  // returns, or later from the thread of the origin question, of the session or of the pool that
  // opens sessions. Never blocks, so it may run on the listener's event loop.
  void HandleAsync(http::HttpRequest request, Respond respond);
  // HandleAsync, waiting for the answer.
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

  // One request on its way: what answering it needs, also after this service is gone.
  struct Exchange {
    http::HttpRequest request;
    Respond respond;
    Logger log;
    Target target;
    Caller caller;
    std::string member;
    void Finish(http::HttpResponse response);
  };
  enum class Authorization { Approved, Refused, Undecided };

  static Target Parse(const std::string& path);
  std::optional<http::HttpResponse> CheckHost(const http::HttpRequest& request) const;
  std::optional<http::HttpResponse> CheckMethod(const http::HttpRequest& request,
                                                const Target& target) const;
  // The caller of a request that changes state; or the refusal (*refusal set); Undecided when
  // the local user has to be asked about caller->origin.
  Authorization Authorize(const http::HttpRequest& request, Caller* caller,
                          std::optional<http::HttpResponse>* refusal);
  // The steps after the caller is known.
  void Continue(const std::shared_ptr<Exchange>& exchange);
  std::optional<http::HttpResponse> CheckBody(const http::HttpRequest& request,
                                              bool bodyRead) const;

  http::HttpResponse Preflight(const Target& target) const;
  http::HttpResponse OpenSession(const http::HttpRequest& request, const Caller& caller);
  void CallMember(const std::shared_ptr<Exchange>& exchange);
  http::HttpResponse CloseSession(const Target& target, const Caller& caller);
  http::HttpResponse ServeAsset(const http::HttpRequest& request) const;
  static void AddCors(http::HttpResponse& response, const Caller& caller);
  static void LogLine(const Logger& log, const http::HttpRequest& request,
                      const http::HttpResponse& response, const std::string& who,
                      const std::string& member);

  int port_;
  std::size_t maxBodyBytes_;
  OriginPolicy& origins_;
  const AccessToken* token_;
  SessionRegistry& sessions_;
  Logger log_;
  TaskPool opening_{4};  // declared last: joined first, while everything it uses is there
};

}  // namespace vq::bridge
