#include "apps/bridge/bridge_service.h"

#include <nlohmann/json.hpp>

#include "apps/bridge/host_check.h"
#include "apps/bridge/web_assets.h"

namespace vq::bridge {
namespace {

constexpr std::string_view kTokenOwner = "local program (access token)";

http::HttpResponse Error(int status, const std::string& message) {
  http::HttpResponse response;
  response.status = status;
  response.body = nlohmann::json{{"error", message}}.dump();
  return response;
}

http::HttpResponse NoContent() {
  http::HttpResponse response;
  response.status = 204;
  response.contentType.clear();
  return response;
}

std::string Dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool IsJsonContentType(const std::optional<std::string>& type) {
  if (!type) return false;
  std::string value = http::ToLowerAscii(*type);
  std::size_t end = value.find(';');
  std::string media = value.substr(0, end);
  while (!media.empty() && media.back() == ' ') media.pop_back();
  while (!media.empty() && media.front() == ' ') media.erase(media.begin());
  return media == "application/json";
}

// Where the parser stopped, without the text around it: the body may hold a password.
std::string DescribeParseError(const std::string& body, std::size_t byte) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i + 1 < byte && i < body.size(); ++i) {
    if (body[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "malformed JSON: syntax error at line " + std::to_string(line) + ", column " +
         std::to_string(column);
}

std::string Allowed(int routeMethods) {
  static const char* const kNames[] = {"GET", "HEAD", "POST", "DELETE", "OPTIONS"};
  std::string out;
  for (int i = 0; i < 5; ++i) {
    if ((routeMethods & (1 << i)) == 0) continue;
    if (!out.empty()) out += ", ";
    out += kNames[i];
  }
  return out;
}

enum Method { kGet = 1, kHead = 2, kPost = 4, kDelete = 8, kOptions = 16 };

int MethodBit(const std::string& method) {
  if (method == "GET") return kGet;
  if (method == "HEAD") return kHead;
  if (method == "POST") return kPost;
  if (method == "DELETE") return kDelete;
  if (method == "OPTIONS") return kOptions;
  return 0;
}

}  // namespace

BridgeService::BridgeService(int port, std::size_t maxBodyBytes, OriginPolicy& origins,
                             const AccessToken* token, SessionRegistry& sessions, Logger log)
    : port_(port),
      maxBodyBytes_(maxBodyBytes),
      origins_(origins),
      token_(token),
      sessions_(sessions),
      log_(std::move(log)) {}

BridgeService::Target BridgeService::Parse(const std::string& path) {
  Target target;
  if (path == "/v1/ping") {
    target.route = Route::Ping;
  } else if (path == "/v1/session") {
    target.route = Route::Sessions;
  } else if (path.rfind("/v1/session/", 0) == 0) {
    std::string rest = path.substr(12);
    std::size_t slash = rest.find('/');
    std::string id = rest.substr(0, slash);
    bool idOk = !id.empty() && id.size() <= 64 &&
                id.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (idOk && slash == std::string::npos) {
      target.route = Route::Session;
      target.sessionId = id;
    } else if (idOk && rest.substr(slash) == "/call") {
      target.route = Route::Call;
      target.sessionId = id;
    }
  } else if (FindWebAsset(path) != nullptr) {
    target.route = Route::Asset;
  }
  return target;
}

std::optional<http::HttpResponse> BridgeService::CheckHost(const http::HttpRequest& request) const {
  bool repeated = false;
  auto host = request.Header("Host", &repeated);
  if (!host) return Error(400, "the request has no Host header");
  if (repeated) return Error(400, "the request has more than one Host header");
  if (!IsBridgeHost(*host, port_)) {
    std::string port = std::to_string(port_);
    return Error(403, "this bridge answers only requests for 127.0.0.1:" + port +
                          ", localhost:" + port + " or [::1]:" + port);
  }
  if (!request.peerIsLoopback) return Error(403, "this bridge answers only this machine");
  return std::nullopt;
}

std::optional<http::HttpResponse> BridgeService::CheckMethod(const http::HttpRequest& request,
                                                             const Target& target) const {
  int allowed = 0;
  switch (target.route) {
    case Route::Ping:
      allowed = kGet | kHead | kOptions;
      break;
    case Route::Sessions:
      allowed = kPost | kOptions;
      break;
    case Route::Session:
      allowed = kDelete | kOptions;
      break;
    case Route::Call:
      allowed = kPost | kOptions;
      break;
    case Route::Asset:
      allowed = kGet | kHead;
      break;
    case Route::Unknown:
      return Error(404, "no such resource: " + request.path);
  }
  if ((MethodBit(request.method) & allowed) == 0) {
    http::HttpResponse response = Error(405, request.method + " is not allowed here");
    response.SetHeader("Allow", Allowed(allowed));
    return response;
  }
  return std::nullopt;
}

std::optional<http::HttpResponse> BridgeService::Authorize(const http::HttpRequest& request,
                                                           Caller* caller) {
  bool repeated = false;
  if (auto presented = request.Header(kTokenHeader, &repeated)) {
    if (repeated || token_ == nullptr || !token_->Matches(*presented)) {
      return Error(403, "the access token is not this bridge's");
    }
    caller->owner = std::string(kTokenOwner);
    caller->origin.clear();
    return std::nullopt;
  }
  auto origin = request.Header("Origin", &repeated);
  if (repeated) return Error(400, "the request has more than one Origin header");
  if (!origin) {
    return Error(403,
                 "the request has no Origin: only web pages of an approved origin, or local "
                 "programs presenting the access token, may use the bridge");
  }
  if (*origin == "null") {
    return Error(403,
                 "an opaque origin (\"null\": a sandboxed frame or a local file) is never "
                 "approved");
  }
  auto normalized = NormalizeOrigin(*origin);
  if (!normalized) return Error(403, "the Origin header is not an origin");
  if (!origins_.IsApproved(*normalized)) {
    return Error(403, *normalized + " is not approved to use the signing component");
  }
  caller->owner = *normalized;
  caller->origin = *normalized;
  return std::nullopt;
}

std::optional<http::HttpResponse> BridgeService::CheckBody(const http::HttpRequest& request,
                                                           bool bodyRead) const {
  if (request.method != "POST") return std::nullopt;
  if (!IsJsonContentType(request.Header("Content-Type"))) {
    return Error(415, "the body must be JSON (Content-Type: application/json)");
  }
  std::string limit = "the body is larger than the bridge accepts (bridge.max_body_bytes = " +
                      std::to_string(maxBodyBytes_) + ")";
  if (auto length = request.Header("Content-Length")) {
    std::size_t declared = 0;
    try {
      declared = std::stoull(*length);
    } catch (const std::exception&) {
      return Error(400, "Content-Length is not a number");
    }
    if (declared > maxBodyBytes_) return Error(413, limit);
  }
  if (bodyRead && request.body.size() > maxBodyBytes_) return Error(413, limit);
  return std::nullopt;
}

std::optional<http::HttpResponse> BridgeService::Precheck(const http::HttpRequest& request) {
  if (auto refused = CheckHost(request)) return refused;
  Target target = Parse(request.path);
  if (auto refused = CheckMethod(request, target)) return refused;
  return CheckBody(request, false);
}

http::HttpResponse BridgeService::Handle(const http::HttpRequest& request) {
  http::HttpResponse response;
  Caller caller;
  std::string member;
  Target target = Parse(request.path);
  if (auto refused = CheckHost(request)) {
    response = std::move(*refused);
  } else if (auto wrongMethod = CheckMethod(request, target)) {
    response = std::move(*wrongMethod);
  } else if (target.route == Route::Asset) {
    response = ServeAsset(request);
  } else if (target.route == Route::Ping && request.method != "OPTIONS") {
    response = NoContent();
  } else if (auto unauthorized = Authorize(request, &caller)) {
    response = std::move(*unauthorized);
  } else if (request.method == "OPTIONS") {
    response = Preflight(target);
  } else if (auto badBody = CheckBody(request, true)) {
    response = std::move(*badBody);
  } else if (target.route == Route::Sessions) {
    response = OpenSession(request, caller);
  } else if (target.route == Route::Session) {
    response = CloseSession(target, caller);
  } else {
    response = CallMember(request, target, caller, &member);
  }
  if (target.route != Route::Asset) {
    AddCors(response, caller);
    response.SetHeader("Cache-Control", "no-store");
    // The ping must be readable as an opaque no-cors answer by any page (that is how the client
    // tells a refused origin from a bridge that is not running); nothing else is for other pages.
    response.SetHeader("Cross-Origin-Resource-Policy",
                       target.route == Route::Ping ? "cross-origin" : "same-origin");
  }
  response.SetHeader("X-Content-Type-Options", "nosniff");
  std::string who = caller.owner;
  if (who.empty() && response.status == 403) {
    auto origin = request.Header("Origin");
    if (!origin) {
      who = "(no origin)";
    } else if (*origin == "null") {
      who = "(origin null)";
    } else {
      who = NormalizeOrigin(*origin).value_or("(not an origin)");
    }
  }
  LogLine(request, response, who, member);
  return response;
}

void BridgeService::AddCors(http::HttpResponse& response, const Caller& caller) const {
  response.SetHeader("Vary", "Origin");
  if (caller.origin.empty()) return;
  response.SetHeader("Access-Control-Allow-Origin", caller.origin);
}

http::HttpResponse BridgeService::Preflight(const Target& target) const {
  http::HttpResponse response = NoContent();
  response.SetHeader("Access-Control-Allow-Methods",
                     target.route == Route::Session ? "DELETE" : "POST");
  response.SetHeader("Access-Control-Allow-Headers", "Content-Type");
  response.SetHeader("Access-Control-Max-Age", "600");
  // Chromium asks before a public or private page may reach a loopback address; answering yes
  // here is safe because the origin has already been approved.
  response.SetHeader("Access-Control-Allow-Private-Network", "true");
  return response;
}

http::HttpResponse BridgeService::OpenSession(const http::HttpRequest& request,
                                              const Caller& caller) {
  if (!request.body.empty()) {
    nlohmann::json options = nlohmann::json::parse(request.body, nullptr, false);
    if (!options.is_object())
      return Error(400, "the body of POST /v1/session must be a JSON object");
  }
  SessionRegistry::OpenResult opened = sessions_.Open(caller.owner);
  switch (opened.status) {
    case SessionRegistry::OpenStatus::Opened: {
      http::HttpResponse response;
      response.body = nlohmann::json{{"session", opened.id}}.dump();
      return response;
    }
    case SessionRegistry::OpenStatus::TooMany:
      return Error(503, "too many open sessions (bridge.max_sessions); close one and try again");
    case SessionRegistry::OpenStatus::EngineFailed:
      break;
  }
  return Error(500, "cannot create the control object: " + opened.error);
}

http::HttpResponse BridgeService::CallMember(const http::HttpRequest& request, const Target& target,
                                             const Caller& caller, std::string* member) {
  nlohmann::json body;
  try {
    body = nlohmann::json::parse(request.body);
  } catch (const nlohmann::json::parse_error& e) {
    return Error(400, DescribeParseError(request.body, e.byte));
  }
  if (!body.is_object())
    return Error(400, "the call must be a JSON object {\"member\": NAME, \"args\": [...]}");
  for (const auto& [key, value] : body.items()) {
    if (key != "member" && key != "args") {
      return Error(400, "unknown field \"" + key + "\": a call has only \"member\" and \"args\"");
    }
  }
  if (!body.contains("member") || !body["member"].is_string()) {
    return Error(400, "the call needs \"member\": the member's name");
  }
  if (body.contains("args") && !body["args"].is_array()) {
    return Error(400, "\"args\" must be an array");
  }
  nlohmann::json call = {{"member", body["member"]},
                         {"args", body.contains("args") ? body["args"] : nlohmann::json::array()}};
  *member = body["member"].get<std::string>();

  std::shared_ptr<Session> session = sessions_.Find(target.sessionId, caller.owner);
  std::optional<nlohmann::json> answer;
  if (session) answer = session->Call(std::move(call));
  if (!answer) return Error(404, "no such session: it was closed, or it ended after being idle");

  http::HttpResponse response;
  response.status = answer->is_object() && answer->contains("error") ? 400 : 200;
  response.body = Dump(*answer);
  return response;
}

http::HttpResponse BridgeService::CloseSession(const Target& target, const Caller& caller) {
  if (!sessions_.Close(target.sessionId, caller.owner)) {
    return Error(404, "no such session: it was closed, or it ended after being idle");
  }
  return NoContent();
}

http::HttpResponse BridgeService::ServeAsset(const http::HttpRequest& request) const {
  const WebAsset* asset = FindWebAsset(request.path);
  http::HttpResponse response;
  response.contentType = std::string(asset->contentType);
  if (request.method != "HEAD") response.body = std::string(asset->body);
  response.SetHeader("Cache-Control", "no-cache");
  if (asset->contentType.rfind("text/html", 0) == 0) {
    // The demo page talks only to this bridge and may not be framed by another page.
    response.SetHeader("Content-Security-Policy",
                       "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
                       "form-action 'none'");
    response.SetHeader("X-Frame-Options", "DENY");
  }
  // The client and the compatibility script are loaded by pages of other origins.
  if (asset->path != "/vq-tovrin.js" && asset->path != "/vq-tovrin-compat.js") {
    response.SetHeader("Cross-Origin-Resource-Policy", "same-origin");
  }
  return response;
}

void BridgeService::LogLine(const http::HttpRequest& request, const http::HttpResponse& response,
                            const std::string& who, const std::string& member) const {
  if (!log_) return;
  Target target = Parse(request.path);
  std::string route;
  switch (target.route) {
    case Route::Ping:
      route = "/v1/ping";
      break;
    case Route::Sessions:
      route = "/v1/session";
      break;
    case Route::Session:
      route = "/v1/session/" + target.sessionId.substr(0, 8) + "…";
      break;
    case Route::Call:
      route = "/v1/session/" + target.sessionId.substr(0, 8) + "…/call";
      break;
    case Route::Asset:
      route = request.path;
      break;
    case Route::Unknown:
      route = "(unknown path)";
      break;
  }
  std::string line = request.method + " " + route + " " + std::to_string(response.status);
  if (!who.empty()) line += " " + who;
  if (!member.empty()) {
    bool plain = member.size() <= 64 && member.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_") == std::string::npos;
    line += plain ? " " + member : " (not a member name)";
  }
  log_(line);
}

}  // namespace vq::bridge
