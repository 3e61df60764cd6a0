/*
 * Takes a request through checks on the peer, Host, method and caller, then opens, calls or closes
 * a session or serves a built-in page. The request travels in a shared Exchange, because the
 * answer may come later from another thread; Precheck and Handle are the synchronous ways in. Each
 * path ends in Exchange::Finish, which adds the headers, logs, wipes the body and calls the
 * responder, so it must run once per exchange. The caller stored in the exchange decides both who
 * owns a session and whether CORS headers are sent, so refusals clear it before finishing.
 */
#include "apps/bridge/bridge_service.h"

#include <future>
#include <nlohmann/json.hpp>

#include "apps/bridge/host_check.h"
#include "apps/bridge/web_assets.h"
#include "apps/client/request_json.h"

namespace vq::bridge {
namespace {

// Sessions opened with the access token all belong to this one owner, so token holders share them.
// The text also names the caller in log lines.
constexpr std::string_view kTokenOwner = "local program (access token)";

// The `replace` handler turns invalid UTF-8 into U+FFFD; the default handler would throw while the
// answer is being built.
std::string Dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// `message` may quote what the client sent (a path), which need not be UTF-8.
http::HttpResponse Error(int status, const std::string& message) {
  http::HttpResponse response;
  response.status = status;
  response.body = Dump(nlohmann::json{{"error", message}});
  return response;
}

// A 204 has no body, so the content type is cleared too.
http::HttpResponse NoContent() {
  http::HttpResponse response;
  response.status = 204;
  response.contentType.clear();
  return response;
}

// "Application/JSON ; charset=utf-8" is lowered, cut at the semicolon to "application/json " and
// trimmed, so it matches. Without a semicolon `end` is npos and substr keeps the whole value.
// Demanding this type also means that a browser sends a preflight before a cross-origin POST.
bool IsJsonContentType(const std::optional<std::string>& type) {
  if (!type) return false;
  std::string value = http::ToLowerAscii(*type);
  std::size_t end = value.find(';');
  std::string media = value.substr(0, end);
  while (!media.empty() && media.back() == ' ') media.pop_back();
  while (!media.empty() && media.front() == ' ') media.erase(media.begin());
  return media == "application/json";
}

// Bit i of the mask stands for kNames[i], so the names must keep the order of the Method values.
// For kGet | kHead | kOptions, 1 + 2 + 16 = 19 gives "GET, HEAD, OPTIONS".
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

// The comparison is case-sensitive. An unknown method gives 0, which shares no bit with any mask,
// so CheckMethod answers 405.
int MethodBit(const std::string& method) {
  if (method == "GET") return kGet;
  if (method == "HEAD") return kHead;
  if (method == "POST") return kPost;
  if (method == "DELETE") return kDelete;
  if (method == "OPTIONS") return kOptions;
  return 0;
}

}  // namespace

// The policy, the token and the registry are not owned and must outlive the service. `token` may
// be null; a request that presents a token is then refused.
BridgeService::BridgeService(int port, std::size_t maxBodyBytes, OriginPolicy& origins,
                             const AccessToken* token, SessionRegistry& sessions, Logger log)
    : port_(port),
      maxBodyBytes_(maxBodyBytes),
      origins_(origins),
      token_(token),
      sessions_(sessions),
      log_(std::move(log)) {}

// Session paths are matched before assets, so a malformed one stays Unknown and is not looked up
// as a page. The session id is set only for Session and Call.
BridgeService::Target BridgeService::Parse(const std::string& path) {
  Target target;
  if (path == "/v1/ping") {
    target.route = Route::Ping;
  } else if (path == "/v1/session") {
    target.route = Route::Sessions;
  } else if (path.rfind("/v1/session/", 0) == 0) {
    // 12 is the length of "/v1/session/". For "/v1/session/ab12/call" the rest is "ab12/call", the
    // slash is at 4, the id is "ab12" and the tail "/call" selects Call. A bare trailing slash
    // matches neither form.
    std::string rest = path.substr(12);
    std::size_t slash = rest.find('/');
    std::string id = rest.substr(0, slash);
    bool idOk = !id.empty() && id.size() <= 64 &&
                id.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (idOk && slash == std::string::npos) {
      target.route = Route::Session;
      target.sessionId = id;
    } else if (idOk && rest.substr(slash) == "/call") {
      // substr(slash) cannot throw here: a good id without a slash took the branch above, and a
      // bad id stops at `idOk`.
      target.route = Route::Call;
      target.sessionId = id;
    }
  } else if (FindWebAsset(path) != nullptr) {
    target.route = Route::Asset;
  }
  return target;
}

std::optional<http::HttpResponse> BridgeService::CheckHost(const http::HttpRequest& request) const {
  if (!request.peerIsSameUser) {
    return Error(403, "this bridge answers only programs of the user it runs as");
  }
  // Header reports through `repeated` whether the name occurs more than once. Such a request is
  // refused, since two parties could each pick a different Host value.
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

// An unknown path is answered 404 before its method is looked at. A 405 carries an Allow header
// built from the same mask that refused the method, so the two cannot disagree.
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

// On Approved and Undecided `caller` is filled in; on Refused it is left empty and `refusal` holds
// the answer.
BridgeService::Authorization BridgeService::Authorize(const http::HttpRequest& request,
                                                      Caller* caller,
                                                      std::optional<http::HttpResponse>* refusal) {
  auto refuse = [refusal](int status, const std::string& message) {
    *refusal = Error(status, message);
    return Authorization::Refused;
  };
  bool repeated = false;
  if (auto presented = request.Header(kTokenHeader, &repeated)) {
    // A presented token settles the matter: a wrong or repeated one is refused without falling
    // back to the Origin header.
    if (repeated || token_ == nullptr || !token_->Matches(*presented)) {
      return refuse(403, "the access token is not this bridge's");
    }
    caller->owner = std::string(kTokenOwner);
    // With no origin, AddCors sends no Access-Control-Allow-Origin to a token holder.
    caller->origin.clear();
    return Authorization::Approved;
  }
  auto origin = request.Header("Origin", &repeated);
  if (repeated) return refuse(400, "the request has more than one Origin header");
  if (!origin) {
    return refuse(403,
                  "the request has no Origin: only web pages of an approved origin, or local "
                  "programs presenting the access token, may use the bridge");
  }
  // Unrelated sandboxed frames and local files all send "null", so approving it once would approve
  // them all.
  if (*origin == "null") {
    return refuse(403,
                  "an opaque origin (\"null\": a sandboxed frame or a local file) is never "
                  "approved");
  }
  auto normalized = NormalizeOrigin(*origin);
  if (!normalized) return refuse(403, "the Origin header is not an origin");
  // Filled in before the verdict because Undecided needs it too: the question is asked about this
  // origin, and its preflight gets CORS headers. The normalized form gives one spelling for the
  // policy, the session owner and the log.
  caller->owner = *normalized;
  caller->origin = *normalized;
  switch (origins_.Check(*normalized)) {
    case OriginPolicy::Verdict::Approved:
      return Authorization::Approved;
    case OriginPolicy::Verdict::Undecided:
      return Authorization::Undecided;
    case OriginPolicy::Verdict::Refused:
      break;
  }
  // CORS headers follow caller.origin, so it must be empty before the refusal is finished. Finish
  // then takes the name for the log from the request header.
  caller->owner.clear();
  caller->origin.clear();
  return refuse(403, *normalized + " is not approved to use the signing component");
}

// Runs twice: from Precheck with `bodyRead` false, when only the headers can be judged, and from
// Continue with the body present. The second pass measures the real size, which also covers a
// request without Content-Length. Methods other than POST pass unexamined.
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
    // stoull throws invalid_argument when there is no number and out_of_range when it does not
    // fit; both become a 400.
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

// Nothing here identifies the caller, so a refusal from this stage carries no
// Access-Control-Allow-Origin.
std::optional<http::HttpResponse> BridgeService::Precheck(const http::HttpRequest& request) {
  std::optional<http::HttpResponse> refused = CheckHost(request);
  Target target = Parse(request.path);
  if (!refused) refused = CheckMethod(request, target);
  if (!refused) refused = CheckBody(request, false);
  if (!refused) return std::nullopt;
  // Answered like every other refusal, and logged once here.
  std::optional<http::HttpResponse> answer;
  // A local Exchange is enough, and `respond` may capture `answer` by reference, because Finish
  // calls it before returning.
  Exchange exchange;
  exchange.request = request;
  exchange.target = target;
  exchange.log = log_;
  exchange.respond = [&answer](http::HttpResponse r) { answer = std::move(r); };
  exchange.Finish(std::move(*refused));
  return answer;
}

// The promise is held by shared_ptr because std::function needs a copyable callable. This blocks
// until the answer arrives, so it must not run on a thread that has to produce that answer.
http::HttpResponse BridgeService::Handle(const http::HttpRequest& request) {
  auto answer = std::make_shared<std::promise<http::HttpResponse>>();
  std::future<http::HttpResponse> answered = answer->get_future();
  HandleAsync(request, [answer](http::HttpResponse r) { answer->set_value(std::move(r)); });
  return answered.get();
}

void BridgeService::HandleAsync(http::HttpRequest request, Respond respond) {
  auto exchange = std::make_shared<Exchange>();
  // The path is parsed before the request is moved away. The references below point into the
  // shared exchange, not at the parameter.
  exchange->target = Parse(request.path);
  exchange->request = std::move(request);
  exchange->respond = std::move(respond);
  exchange->log = log_;
  const http::HttpRequest& r = exchange->request;
  const Target& target = exchange->target;
  if (auto refused = CheckHost(r)) return exchange->Finish(std::move(*refused));
  if (auto wrongMethod = CheckMethod(r, target)) return exchange->Finish(std::move(*wrongMethod));
  // Assets and a plain ping are answered before Authorize, so they need neither an approved origin
  // nor a token. An OPTIONS on the ping still goes on to it.
  if (target.route == Route::Asset) return exchange->Finish(ServeAsset(r));
  if (target.route == Route::Ping && r.method != "OPTIONS") return exchange->Finish(NoContent());
  std::optional<http::HttpResponse> refusal;
  switch (Authorize(r, &exchange->caller, &refusal)) {
    case Authorization::Refused:
      return exchange->Finish(std::move(*refusal));
    case Authorization::Approved:
      return Continue(exchange);
    case Authorization::Undecided:
      break;
  }
  // A preflight never asks: it lets the request through to the question, which that request
  // asks. What the request may do is decided then.
  if (r.method == "OPTIONS") return exchange->Finish(Preflight(target));
  std::string origin = exchange->caller.origin;
  // The callback holds the exchange, so the request outlives this call while the question is open.
  origins_.Decide(origin, [this, exchange](bool approved) {
    if (approved) return Continue(exchange);
    std::string origin = exchange->caller.origin;
    // The origin is copied for the message first; clearing the caller then keeps CORS headers off
    // the refusal.
    exchange->caller = Caller{};
    exchange->Finish(Error(403, origin + " is not approved to use the signing component"));
  });
}

// Reached only with an approved caller, directly from HandleAsync or from the callback of the
// origin question.
void BridgeService::Continue(const std::shared_ptr<Exchange>& exchange) {
  const http::HttpRequest& r = exchange->request;
  // Preflights leave before CheckBody and before the switch, so they never open, call or close a
  // session.
  if (r.method == "OPTIONS") return exchange->Finish(Preflight(exchange->target));
  if (auto badBody = CheckBody(r, true)) return exchange->Finish(std::move(*badBody));
  switch (exchange->target.route) {
    case Route::Sessions:
      // Opening starts a process and loads the module: not on the caller's thread.
      return opening_.Run(
          [this, exchange] { exchange->Finish(OpenSession(exchange->request, exchange->caller)); });
    case Route::Session:
      return exchange->Finish(CloseSession(exchange->target, exchange->caller));
    // Only Call is left: CheckMethod answered Unknown, HandleAsync answered assets and pings, and
    // a ping preflight returned above.
    default:
      return CallMember(exchange);
  }
}

void BridgeService::Exchange::Finish(http::HttpResponse response) {
  // Assets are left out because ServeAsset sets its own caching and resource policy, which these
  // lines would override.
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
  // Without a known caller, a 403 is logged with the best description the request offers, so
  // refused origins can be told apart. Other failures at that stage, such as a 404, are logged
  // without a name.
  if (who.empty() && response.status == 403) {
    auto origin = request.Header("Origin");
    if (!request.peerIsSameUser) {
      who = "(a program of another user)";
    } else if (!origin) {
      who = "(no origin)";
    } else if (*origin == "null") {
      who = "(origin null)";
    } else {
      who = NormalizeOrigin(*origin).value_or("(not an origin)");
    }
  }
  LogLine(log, request, response, who, member);
  // The body may hold passwords: it is wiped now, not when the last copy of the exchange goes.
  WipeMemory(request.body.data(), request.body.capacity());
  // The callback is moved out because an exchange is answered once; Finish must not be called on
  // it again.
  Respond answer = std::move(respond);
  answer(std::move(response));
}

// Vary is set even when no origin is allowed, so that a cache does not give one origin's answer to
// another.
void BridgeService::AddCors(http::HttpResponse& response, const Caller& caller) {
  response.SetHeader("Vary", "Origin");
  if (caller.origin.empty()) return;
  response.SetHeader("Access-Control-Allow-Origin", caller.origin);
}

// The answer depends on the route alone: DELETE for a session, POST otherwise. Content-Type must
// be listed because a JSON body is not a simple cross-origin request. Browsers may reuse the
// answer for up to 600 seconds.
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

// An empty body is accepted. Any other must parse to a JSON object, but its fields are not used.
// Runs on the `opening_` pool, as Open may take long.
http::HttpResponse BridgeService::OpenSession(const http::HttpRequest& request,
                                              const Caller& caller) {
  if (!request.body.empty()) {
    client::JsonRead options = client::ReadRequestJson(request.body);
    // The verdict is taken before the wipe, which works on the same value.
    bool isObject = options.ok() && options.value.is_object();
    client::WipeJson(options.value);
    if (!isObject) return Error(400, "the body of POST /v1/session must be a JSON object");
  }
  // The owner given here is the one that CallMember and CloseSession must later present with the
  // id.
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

// Checks the call's shape, records the member for the log, and hands the arguments to the session.
// Each early return finishes the exchange itself.
void BridgeService::CallMember(const std::shared_ptr<Exchange>& exchange) {
  const http::HttpRequest& request = exchange->request;
  client::JsonRead read = client::ReadRequestJson(request.body);
  if (!read.ok()) {
    // The description is made from the raw text, so this must come before the body is wiped.
    return exchange->Finish(Error(400, client::DescribeJsonFailure(request.body, read.failure)));
  }
  // A member call may run for long and Finish wipes only at its end, so the raw text goes as soon
  // as it has been parsed.
  WipeMemory(exchange->request.body.data(), exchange->request.body.capacity());
  // Whatever happens below, the parsed arguments are wiped when this ends (wiped twice is fine).
  struct Wipe {
    nlohmann::json& value;
    // Runs on each early return as well. It is declared after `read` and therefore destroyed
    // before it, while the reference is still valid.
    ~Wipe() { client::WipeJson(value); }
  } wipeRead{read.value};
  nlohmann::json& body = read.value;
  if (!body.is_object()) {
    return exchange->Finish(
        Error(400, R"(the call must be a JSON object {"member": NAME, "args": [...]})"));
  }
  for (const auto& [key, value] : body.items()) {
    // Unknown fields are refused, not ignored: {"member": "X", "arg": [1]} gets a 400 naming "arg"
    // and does not run X without arguments.
    if (key != "member" && key != "args") {
      return exchange->Finish(
          Error(400, "unknown field \"" + key + R"(": a call has only "member" and "args")"));
    }
  }
  // `contains` comes first because operator[] on a mutable object would insert a null under a
  // missing key.
  if (!body.contains("member") || !body["member"].is_string()) {
    return exchange->Finish(Error(400, "the call needs \"member\": the member's name"));
  }
  if (body.contains("args") && !body["args"].is_array()) {
    return exchange->Finish(Error(400, "\"args\" must be an array"));
  }
  // Recorded before the session lookup, so the log line of a 404 names the member too.
  exchange->member = body["member"].get<std::string>();
  // A call without "args" is the same as one with an empty array, so the session always receives
  // an array.
  if (!body.contains("args")) body["args"] = nlohmann::json::array();

  std::shared_ptr<Session> session =
      sessions_.Find(exchange->target.sessionId, exchange->caller.owner);
  if (!session) {
    return exchange->Finish(
        Error(404, "no such session: it was closed, or it ended after being idle"));
  }
  // The call runs on the session's thread and answers from there; no thread waits for it.
  session->CallAsync(std::move(body), [exchange](std::optional<nlohmann::json> answer) {
    // The session may end between Find and the call. That gives no value and the same 404 as a
    // failed lookup.
    if (!answer) {
      return exchange->Finish(
          Error(404, "no such session: it was closed, or it ended after being idle"));
    }
    http::HttpResponse response;
    // An object with an "error" key becomes 400 and everything else 200; the body is passed on
    // unchanged either way.
    response.status = answer->is_object() && answer->contains("error") ? 400 : 200;
    response.body = Dump(*answer);
    exchange->Finish(std::move(response));
  });
}

// A second DELETE for a session already closed gets the 404, not another 204.
http::HttpResponse BridgeService::CloseSession(const Target& target, const Caller& caller) {
  if (!sessions_.Close(target.sessionId, caller.owner)) {
    return Error(404, "no such session: it was closed, or it ended after being idle");
  }
  return NoContent();
}

http::HttpResponse BridgeService::ServeAsset(const http::HttpRequest& request) const {
  // Not null: Parse chose the Asset route only because this same lookup found the path.
  const WebAsset* asset = FindWebAsset(request.path);
  http::HttpResponse response;
  response.contentType = std::string(asset->contentType);
  // HEAD gets the same headers as GET but no body.
  if (request.method != "HEAD") response.body = std::string(asset->body);
  // "no-cache" lets the browser keep a copy but makes it revalidate before each use.
  response.SetHeader("Cache-Control", "no-cache");
  // A prefix test, so "text/html; charset=utf-8" counts as HTML too.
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

// The path is parsed again so that the line can be built from the route. Text of an unknown path
// is not logged, and a session id is cut to its first 8 characters, so a longer id cannot be taken
// from the log and used.
void BridgeService::LogLine(const Logger& log, const http::HttpRequest& request,
                            const http::HttpResponse& response, const std::string& who,
                            const std::string& member) {
  if (!log) return;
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
    // The name comes from the client. Only up to 64 ASCII letters, digits and underscores are
    // copied; a name with a space or a line break is replaced by a fixed note, so it cannot forge
    // a log entry.
    bool plain = member.size() <= 64 && member.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_") == std::string::npos;
    line += plain ? " " + member : " (not a member name)";
  }
  log(line);
}

}  // namespace vq::bridge
