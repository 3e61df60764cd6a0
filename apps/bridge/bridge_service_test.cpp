/*
 * Drives BridgeService with hand-built HTTP requests, without sockets, and checks the status,
 * headers and body of each answer. The fixture puts a fake engine behind the session registry,
 * origin policy and access token, and the engine's log shows which calls got through. Requests
 * look like those of a browser page (Host and Origin) or of a local program (Host and token), and
 * Send takes them through Precheck and then Handle. Questions to the user and log lines are
 * collected in vectors, so a test can also check what was asked and what was logged.
 */
#include "apps/bridge/bridge_service.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "apps/bridge/testing/fake_engine.h"
#include "tests/testing/fixtures.h"

namespace vq::bridge {
namespace {

using nlohmann::json;
using testing::EngineLog;
using testing::FakeEngineFactory;

// kHost repeats this port as text. Change both together: the Host check compares the two, and a
// mismatch turns the expected 200 answers into 403.
constexpr int kPort = 27460;
constexpr const char* kHost = "127.0.0.1:27460";
constexpr const char* kApproved = "https://sign.example";

class BridgeServiceTest : public ::testing::Test {
 protected:
  // The registry takes at most 8 sessions and the service bodies of up to 4096 bytes, small enough
  // for a test to exceed. The limit test opens a ninth session and the body test sends 5000
  // letters, so both numbers are tied to those tests.
  BridgeServiceTest()
      : engines_(std::make_shared<EngineLog>()),
        sessions_(FakeEngineFactory(engines_), 8, std::chrono::seconds(60)),
        policy_(
            kPort, {kApproved}, OriginDecisions(dir_ / "origins.json"),
            [this](const std::string& q) {
              // The callback reads answer_ when the question comes, so a test can change the
              // answer between two requests. The size of questions_ is the number of times the
              // user was asked.
              questions_.push_back(q);
              return answer_;
            },
            nullptr),
        token_(AccessToken::LoadOrCreate(dir_ / "bridge.token", &error_)),
        service_(kPort, 4096, policy_, &*token_, sessions_,
                 [this](const std::string& line) { logged_.push_back(line); }) {}

  // Adds no header of its own, so a test can leave Host out or send it twice.
  static http::HttpRequest Request(std::string method, std::string path,
                                   std::vector<std::pair<std::string, std::string>> headers,
                                   std::string body = "") {
    http::HttpRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
  }
  // A request of a page of `origin`, the way a browser sends it.
  static http::HttpRequest FromPage(const std::string& origin, std::string method, std::string path,
                                    std::string body = "") {
    std::vector<std::pair<std::string, std::string>> headers = {{"Host", kHost},
                                                                {"Origin", origin}};
    // The JSON type goes on POST alone; a test that needs more headers, as for a preflight,
    // appends them to the returned request.
    if (method == "POST") headers.emplace_back("Content-Type", "application/json");
    return Request(std::move(method), std::move(path), std::move(headers), std::move(body));
  }
  // A request of a local program with the access token.
  http::HttpRequest FromProgram(std::string method, std::string path, std::string body = "") {
    // The token takes the place of an Origin here: a program is known by its token, a page by its
    // origin.
    return Request(std::move(method), std::move(path),
                   {{"Host", kHost},
                    {"Content-Type", "application/json"},
                    {std::string(kTokenHeader), std::string(token_->Text().view())}},
                   std::move(body));
  }
  // Full answer: the precheck (before the body) and then the handler, as the listener runs them.
  http::HttpResponse Send(const http::HttpRequest& request) {
    // A value from Precheck is the final answer, and Handle must not see that request.
    if (auto refused = service_.Precheck(request)) return *refused;
    return service_.Handle(request);
  }
  // Uses EXPECT because the ASSERT macros need a function that returns void. A JSON answer without
  // "session" gives an empty id.
  std::string OpenSession(const http::HttpRequest& request) {
    http::HttpResponse r = Send(request);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body).value("session", "");
  }
  static std::string Error(const http::HttpResponse& r) {
    return json::parse(r.body, nullptr, false).value("error", "");
  }

  // The order of these members matters, as they are built from top to bottom. dir_ comes before
  // policy_ and token_, which keep files in it; error_ comes before token_, which gets its
  // address; policy_, token_ and sessions_ come before service_, which is handed all three.
  vq::testing::TempDir dir_;
  std::string error_;
  std::shared_ptr<EngineLog> engines_;
  SessionRegistry sessions_;
  std::vector<std::string> questions_;
  // With nobody at the dialog, an unapproved origin is refused unless a test sets another answer.
  dialog::Answer answer_ = dialog::Answer::NoAnswer;
  OriginPolicy policy_;
  std::optional<AccessToken> token_;
  std::vector<std::string> logged_;
  BridgeService service_;
};

TEST_F(BridgeServiceTest, AnApprovedPageOpensASessionCallsMembersAndClosesIt) {
  std::string id = OpenSession(FromPage(kApproved, "POST", "/v1/session", "{}"));
  // The paths below are built from this id, so the test stops here if its length is wrong.
  ASSERT_EQ(id.size(), 32u);
  http::HttpResponse r = Send(FromPage(kApproved, "POST", "/v1/session/" + id + "/call",
                                       R"({"member":"VQGetVersion","args":[]})"));
  EXPECT_EQ(r.status, 200);
  // Exactly the engine's answer, as `vq session` prints it.
  EXPECT_EQ(
      r.body,
      json({{"member", "VQGetVersion"}, {"hresult", 0}, {"value", "3.2"}, {"lastResultCode", 0}})
          .dump());
  EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), kApproved);
  EXPECT_EQ(r.Header("Vary"), "Origin");
  EXPECT_EQ(r.Header("Cache-Control"), "no-store");

  // An engine error answer keeps its body and gets status 400.
  r = Send(FromPage(kApproved, "POST", "/v1/session/" + id + "/call", R"({"member":"Nope"})"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Error(r), "unknown member Nope");
  // Both calls reached the engine, so it was the engine that rejected the unknown member, not the
  // bridge.
  ASSERT_EQ(engines_->Calls().size(), 2u);
  // The page sent no "args"; the bridge filled in an empty array before it passed the request on.
  EXPECT_EQ(engines_->Calls()[1].request, json({{"member", "Nope"}, {"args", json::array()}}));

  // DELETE ends the session at once: the registry is empty, and the same id then gives 404 for a
  // call and for a second DELETE.
  r = Send(FromPage(kApproved, "DELETE", "/v1/session/" + id));
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(sessions_.Count(), 0u);
  r = Send(FromPage(kApproved, "POST", "/v1/session/" + id + "/call",
                    R"({"member":"VQGetVersion","args":[]})"));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Send(FromPage(kApproved, "DELETE", "/v1/session/" + id)).status, 404);
}

TEST_F(BridgeServiceTest, TheHostHeaderIsCheckedBeforeAnythingElse) {
  std::string id = OpenSession(FromProgram("POST", "/v1/session"));
  // Baseline taken after the valid open; the same count at the end shows that no refused request
  // reached the engine.
  std::size_t before = engines_->Calls().size();
  // One Host that names something else gives 403, while a missing or repeated Host gives 400. The
  // array is not const because the loop adds headers to each case.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  } cases[] = {
      {"rebound name", {{"Host", "evil.example:27460"}}, 403},
      {"other port", {{"Host", "127.0.0.1:8080"}}, 403},
      {"no Host", {}, 400},
      {"two Hosts", {{"Host", kHost}, {"Host", kHost}}, 400},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Origin, content type and token are all valid, which leaves the Host as the only reason to
    // refuse.
    c.headers.emplace_back("Origin", kApproved);
    c.headers.emplace_back("Content-Type", "application/json");
    c.headers.emplace_back(std::string(kTokenHeader), std::string(token_->Text().view()));
    // With a good Host, a POST to "/" gives 405 and an unknown path 404. The same status on all
    // three paths shows that the Host is judged before the routing.
    for (const char* path : {"/v1/session", "/", "/nowhere"}) {
      http::HttpResponse r = Send(Request("POST", path, c.headers, "{}"));
      EXPECT_EQ(r.status, c.status) << path;
      // Without this header a browser keeps the answer from the page, even though the Origin sent
      // is an approved one.
      EXPECT_FALSE(r.Header("Access-Control-Allow-Origin"));
    }
    http::HttpResponse r = Send(Request("POST", "/v1/session/" + id + "/call", c.headers,
                                        R"({"member":"VQGetVersion","args":[]})"));
    EXPECT_EQ(r.status, c.status);
    // Refused before the body is read: the precheck alone answers.
    EXPECT_TRUE(service_.Precheck(Request("POST", "/v1/session", c.headers)));
  }
  EXPECT_EQ(engines_->Calls().size(), before);
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(sessions_.Count(), 1u);

  http::HttpRequest remote = FromProgram("POST", "/v1/session");
  // Host and token are valid, so the 403 comes from the peer address alone.
  remote.peerIsLoopback = false;
  EXPECT_EQ(Send(remote).status, 403);
}

TEST_F(BridgeServiceTest, PagesWithoutAnApprovedOriginRunNothing) {
  // The session belongs to the approved origin. Its id goes into the paths below, so the refusals
  // are tested against a session that exists.
  std::string id = OpenSession(FromPage(kApproved, "POST", "/v1/session"));
  std::string call = R"({"member":"VQGetVersion","args":[]})";
  // An empty optional leaves the Origin header out, which is not the same as sending the text
  // "null"; both have a case below.
  auto withOrigin = [&](std::optional<std::string> origin) {
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Host", kHost}, {"Content-Type", "application/json"}};
    if (origin) headers.emplace_back("Origin", *origin);
    return headers;
  };
  struct Case {
    const char* name;
    std::optional<std::string> origin;
    int status;
  } cases[] = {
      {"no Origin", std::nullopt, 403},
      {"Origin null", "null", 403},
      {"not an origin", "https://x.example/path", 403},
      {"unapproved, nobody to ask", "https://evil.example", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* method : {"POST", "DELETE", "OPTIONS"}) {
      for (const std::string& path :
           {std::string("/v1/session"), "/v1/session/" + id, "/v1/session/" + id + "/call"}) {
        http::HttpResponse r = Send(Request(method, path, withOrigin(c.origin), call));
        if (r.status == 405) continue;  // the method does not exist there at all
        EXPECT_EQ(r.status, c.status) << method << " " << path;
        EXPECT_FALSE(r.Header("Access-Control-Allow-Origin")) << method << " " << path;
      }
    }
  }
  // Another approved origin does not see the first one's session.
  http::HttpResponse r =
      Send(FromPage("http://127.0.0.1:27460", "POST", "/v1/session/" + id + "/call", call));
  // The bridge's own origin is approved, so this is 404 and not 403: a session of another origin
  // looks to it like one that does not exist.
  EXPECT_EQ(r.status, 404);
  EXPECT_TRUE(engines_->Calls().empty());
  EXPECT_EQ(sessions_.Count(), 1u);
  // "null" and absent origins never reach the question; the unapproved one was asked once per
  // request, and nobody could answer, so nothing was remembered.
  for (const std::string& q : questions_) {
    // A question about another origin would have a different text and fail here.
    EXPECT_EQ(q, "Allow https://evil.example to use the signing component?");
  }

  // A wrong token is refused outright, whatever the Origin says.
  http::HttpRequest forged = FromPage(kApproved, "POST", "/v1/session");
  forged.headers.emplace_back(std::string(kTokenHeader), std::string(64, '0'));
  EXPECT_EQ(Send(forged).status, 403);
}

TEST_F(BridgeServiceTest, TheRequestAsksTheLocalUserItsPreflightNever) {
  answer_ = dialog::Answer::Yes;
  // Nothing is stored about this origin yet, so the policy has no earlier answer to go by.
  http::HttpRequest preflight = FromPage("https://new.example", "OPTIONS", "/v1/session");
  preflight.headers.emplace_back("Access-Control-Request-Method", "POST");
  preflight.headers.emplace_back("Access-Control-Request-Headers", "content-type");
  preflight.headers.emplace_back("Access-Control-Request-Private-Network", "true");
  // The preflight lets the request through without asking: a page cannot raise a question with
  // requests the browser sends on its own.
  http::HttpResponse r = Send(preflight);
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "https://new.example");
  EXPECT_EQ(r.Header("Access-Control-Allow-Methods"), "POST");
  EXPECT_EQ(r.Header("Access-Control-Allow-Headers"), "Content-Type");
  // Browsers that enforce Private Network Access want this header before a public page may reach a
  // loopback address.
  EXPECT_EQ(r.Header("Access-Control-Allow-Private-Network"), "true");
  EXPECT_FALSE(r.Header("Access-Control-Allow-Credentials"));
  EXPECT_TRUE(questions_.empty());

  OpenSession(FromPage("https://new.example", "POST", "/v1/session"));
  // The first real request raises the question. The size is asserted first because the next line
  // reads element 0.
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], "Allow https://new.example to use the signing component?");
  answer_ = dialog::Answer::No;  // would refuse, but the answer is remembered and not asked again
  OpenSession(FromPage("https://new.example", "POST", "/v1/session"));
  EXPECT_EQ(Send(preflight).status, 204);
  EXPECT_EQ(questions_.size(), 1u);

  // A refusal is remembered as well, and then the preflight is refused too.
  EXPECT_EQ(Send(FromPage("https://ads.example", "POST", "/v1/session")).status, 403);
  // The user would now say yes. The two 403 answers and the count of 2 (one question for
  // new.example, one for ads.example) show that the stored refusal is used instead.
  answer_ = dialog::Answer::Yes;
  EXPECT_EQ(Send(FromPage("https://ads.example", "OPTIONS", "/v1/session")).status, 403);
  EXPECT_EQ(Send(FromPage("https://ads.example", "POST", "/v1/session")).status, 403);
  EXPECT_EQ(questions_.size(), 2u);
}

TEST_F(BridgeServiceTest, NothingThatRunsAMemberAnswersAGet) {
  std::string id = OpenSession(FromPage(kApproved, "POST", "/v1/session"));
  for (const char* method : {"GET", "HEAD", "PUT", "PATCH"}) {
    for (const std::string& path : {std::string("/v1/session"), "/v1/session/" + id + "/call"}) {
      SCOPED_TRACE(std::string(method) + " " + path);
      // The origin is approved and the session exists, so the method is the only reason to refuse.
      // A GET that ran a member could be set off by an image or a link, which browsers send
      // without a preflight.
      http::HttpResponse r = Send(FromPage(kApproved, method, path));
      EXPECT_EQ(r.status, 405);
      EXPECT_TRUE(r.Header("Allow"));
    }
  }
  EXPECT_EQ(Send(FromPage(kApproved, "GET", "/v1/session/" + id)).status, 405);
  // The path of a session itself takes DELETE, but neither GET nor POST; calls need the "/call"
  // suffix.
  EXPECT_EQ(Send(FromPage(kApproved, "POST", "/v1/session/" + id)).status, 405);
  // An id of the wrong form is answered with 404, like an unknown session.
  EXPECT_EQ(Send(FromPage(kApproved, "POST", "/v1/session/NOT-HEX/call")).status, 404);
  EXPECT_TRUE(engines_->Calls().empty());
  EXPECT_EQ(sessions_.Count(), 1u);
}

TEST_F(BridgeServiceTest, BodiesAreJsonOfBoundedSizeAndMalformedOnesAreExplained) {
  std::string id = OpenSession(FromProgram("POST", "/v1/session"));
  std::string path = "/v1/session/" + id + "/call";
  const std::string secret = "Pa55-word-of-the-user";
  struct Case {
    const char* name;
    std::string body;
    std::string contentType;
    int status;
    const char* error;
  } cases[] = {
      {"not JSON", "member=VQGetVersion", "application/x-www-form-urlencoded", 415, "must be JSON"},
      {"text/plain (no preflight)", R"({"member":"VQGetVersion"})", "text/plain", 415,
       "must be JSON"},
      {"broken", R"({"member":"VQPFXSignData","args":["x","/p.pfx",")" + secret, "application/json",
       400, "malformed JSON: syntax error at line 1, column"},
      {"on line 2", "{\n  \"member\": oops}", "application/json; charset=utf-8", 400,
       "line 2, column 13"},
      {"array", R"(["VQGetVersion"])", "application/json", 400, "must be a JSON object"},
      {"no member", R"({"args":[]})", "application/json", 400, "needs \"member\""},
      {"args not an array", R"({"member":"VQGetVersion","args":"x"})", "application/json", 400,
       "must be an array"},
      {"a page's answer to a question", R"({"member":"VQImportPFXToReg","args":[],"answer":"yes"})",
       "application/json", 400, "unknown field \"answer\""},
      {"too large", R"({"member":"VQGetVersion","args":[")" + std::string(5000, 'a') + "\"]}",
       "application/json", 413, "larger than the bridge accepts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::HttpRequest r = FromProgram("POST", path, c.body);
    // The type is replaced in place, since appending would leave two Content-Type headers.
    for (auto& [name, value] : r.headers) {
      if (name == "Content-Type") value = c.contentType;
    }
    // Request sets no Content-Length, so the true size is added here as a client would send it.
    r.headers.emplace_back("Content-Length", std::to_string(c.body.size()));
    http::HttpResponse answer = Send(r);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_NE(Error(answer).find(c.error), std::string::npos) << Error(answer);
    // The "broken" body ends inside the string that holds the secret, so an error that quoted the
    // text near the fault would echo a password. The answer gives a position instead.
    EXPECT_EQ(answer.body.find(secret), std::string::npos);
  }
  // Several of the bodies name a real member, yet none of them got as far as the engine.
  EXPECT_TRUE(engines_->Calls().empty());
}

TEST_F(BridgeServiceTest, ArgumentsNeverReachTheLog) {
  // The secret is sent in three places: as an argument, as the member name and inside JSON that
  // breaks off.
  const std::string secret = "PIN-1234-secret";
  std::string id = OpenSession(FromProgram("POST", "/v1/session"));
  Send(FromProgram("POST", "/v1/session/" + id + "/call",
                   R"({"member":"VQPFXSignData","args":["data","/p.pfx",")" + secret + R"("]})"));
  Send(FromProgram("POST", "/v1/session/" + id + "/call", R"({"member":")" + secret + R"("})"));
  Send(FromProgram("POST", "/v1/session/" + id + "/call", R"({"member":"x","args":[")" + secret));
  // Four requests were sent, and each is expected to leave a line. Entry 0 is then the open and
  // entry 1 the first call.
  ASSERT_GE(logged_.size(), 4u);
  for (const std::string& line : logged_) {
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_EQ(line.find(std::string(token_->Text().view())), std::string::npos) << line;
    // The id is part of the request path, so the path must not be logged as it came.
    EXPECT_EQ(line.find(id), std::string::npos) << line;
  }
  // A known member name may be logged. Finding it also shows that the loop above did not pass on
  // empty lines.
  EXPECT_NE(logged_[1].find("VQPFXSignData"), std::string::npos) << logged_[1];
}

TEST_F(BridgeServiceTest, TheBridgesOwnPagesAreServedWithoutAnyMemberRunning) {
  // Neither Origin nor token is sent, as when a user types the address into a browser.
  http::HttpResponse page = Send(Request("GET", "/", {{"Host", "localhost:27460"}}));
  EXPECT_EQ(page.status, 200);
  // rfind from position 0 tests for a prefix, so a charset may follow the type.
  EXPECT_EQ(page.contentType.rfind("text/html", 0), 0u);
  EXPECT_NE(page.body.find("/vq-tovrin.js"), std::string::npos);
  // This header and frame-ancestors both forbid framing, the first for older browsers, so that
  // another site cannot show the page inside its own.
  EXPECT_EQ(page.Header("X-Frame-Options"), "DENY");
  EXPECT_NE(page.Header("Content-Security-Policy")->find("frame-ancestors 'none'"),
            std::string::npos);
  http::HttpResponse client = Send(Request("GET", "/vq-tovrin.js", {{"Host", kHost}}));
  EXPECT_EQ(client.status, 200);
  EXPECT_NE(client.body.find("connect"), std::string::npos);
  EXPECT_FALSE(client.Header("Access-Control-Allow-Origin"));
  // Generated into the client from the control's table when the program was built.
  EXPECT_NE(client.body.find("PFX 密码错误"), std::string::npos);
  // Old pages of any origin load the compatibility script with <script src>.
  http::HttpResponse compat = Send(Request("GET", "/vq-tovrin-compat.js", {{"Host", kHost}}));
  EXPECT_EQ(compat.status, 200);
  EXPECT_NE(compat.body.find("2969bfc1-796d-4d7b-b9d2-007fe9085a66"), std::string::npos);
  // A same-origin value here would make browsers block the script tag on pages of other origins,
  // so the header must stay absent.
  EXPECT_FALSE(compat.Header("Cross-Origin-Resource-Policy"));
  EXPECT_FALSE(client.Header("Cross-Origin-Resource-Policy"));
  EXPECT_EQ(Send(Request("GET", "/v1/ping", {{"Host", kHost}})).status, 204);
  EXPECT_EQ(Send(Request("POST", "/", {{"Host", kHost}})).status, 405);
  EXPECT_EQ(Send(Request("GET", "/etc/passwd", {{"Host", kHost}})).status, 404);
  // Plain pages go through the Host check too, not just the session paths.
  EXPECT_EQ(Send(Request("GET", "/", {{"Host", "evil.example:27460"}})).status, 403);
  EXPECT_EQ(sessions_.Count(), 0u);

  // The own pages' origin is approved without a question.
  OpenSession(FromPage("http://localhost:27460", "POST", "/v1/session"));
  EXPECT_TRUE(questions_.empty());
}

TEST_F(BridgeServiceTest, SessionLimitsAndEngineFailuresAreAnswered) {
  // While this is set the fake engine fails to open, and its reason must show up in the answer.
  engines_->failOpen = true;
  http::HttpResponse r = Send(FromProgram("POST", "/v1/session"));
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(Error(r).find("the module cannot be loaded"), std::string::npos);
  engines_->failOpen = false;
  // Eight opens fill the registry. The failed one above must not have taken a slot, or the eighth
  // would be refused.
  for (int i = 0; i < 8; ++i) OpenSession(FromProgram("POST", "/v1/session"));
  r = Send(FromProgram("POST", "/v1/session"));
  EXPECT_EQ(r.status, 503);
  // The registry is still full, yet the answer is 400 and not 503: the body is checked before a
  // slot is looked for.
  EXPECT_EQ(Send(FromProgram("POST", "/v1/session", "[1]")).status, 400);
}

}  // namespace
}  // namespace vq::bridge
