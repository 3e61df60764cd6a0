// The bridge over real loopback sockets: what the listener adds to the request logic.
#include "apps/bridge/bridge.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "apps/bridge/testing/fake_engine.h"
#include "tests/testing/fixtures.h"

namespace vq::bridge {
namespace {

using nlohmann::json;

// Starts a fresh bridge for each test. Members are destroyed from bottom to top, so bridge_ goes
// away before the directory that holds its token and decisions files.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bridge::Options options;
    // Port 0 lets the system pick a free port, so tests can run side by side. The real number is
    // known after Start, which is why host_ is built last.
    options.settings.port = 0;
    options.settings.maxBodyBytes = 2048;
    options.tokenFile = dir_ / "bridge.token";
    options.decisionsFile = dir_ / "origins.json";
    options.ask = [](const std::string&) { return dialog::Answer::NoAnswer; };
    options.threads = 4;
    std::string error;
    bridge_ = Bridge::Start(testing::FakeEngineFactory(engines_), options, &error);
    ASSERT_TRUE(bridge_) << error;
    host_ = "127.0.0.1:" + std::to_string(bridge_->port());
  }

  httplib::Headers TokenHeaders() const {
    return {{"Host", host_},
            {std::string(kTokenHeader), std::string(bridge_->token().Text().view())}};
  }

  vq::testing::TempDir dir_;
  std::shared_ptr<testing::EngineLog> engines_ = std::make_shared<testing::EngineLog>();
  std::unique_ptr<Bridge> bridge_;
  std::string host_;
};

TEST_F(BridgeTest, ALocalProgramCallsAMemberOverEachLoopbackAddress) {
  std::vector<std::string> addresses = {"127.0.0.1"};
  // IPv6 may be missing on the machine, so "::1" is tried when the bridge reports it. Both
  // addresses share one port.
  if (bridge_->hasIpv6()) addresses.emplace_back("::1");
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    httplib::Client client(address, bridge_->port());
    auto opened = client.Post("/v1/session", TokenHeaders(), "{}", "application/json");
    // The result is empty when the connection itself fails, so it is tested before it is
    // dereferenced.
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->status, 200) << opened->body;
    std::string id = json::parse(opened->body)["session"];
    auto called = client.Post("/v1/session/" + id + "/call", TokenHeaders(),
                              R"({"member":"VQGetVersion","args":[]})", "application/json");
    ASSERT_TRUE(called);
    EXPECT_EQ(called->status, 200);
    EXPECT_EQ(json::parse(called->body)["value"], "3.2");
    auto closed = client.Delete("/v1/session/" + id, TokenHeaders());
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->status, 204);
  }
  EXPECT_EQ(bridge_->sessionCount(), 0u);
}

TEST_F(BridgeTest, AForeignHostIsRefusedAndOversizedBodiesAreNotRead) {
  httplib::Client client("127.0.0.1", bridge_->port());
  httplib::Headers rebound = TokenHeaders();
  // Headers is a multimap: emplace alone would send a second Host next to the good one, and the
  // test is about a single foreign name.
  rebound.erase("Host");
  rebound.emplace("Host", "evil.example:" + std::to_string(bridge_->port()));
  auto refused = client.Post("/v1/session", rebound, "{}", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);

  // 4096 blanks are twice the limit of 2048 set in SetUp. The client must still get a proper 413
  // answer and not just a dropped connection.
  auto large =
      client.Post("/v1/session", TokenHeaders(), std::string(4096, ' '), "application/json");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
  EXPECT_NE(large->body.find("larger than the bridge accepts"), std::string::npos);
  EXPECT_EQ(bridge_->sessionCount(), 0u);
  EXPECT_TRUE(engines_->Calls().empty());
}

// A socket that listens already, as socket activation hands it over.
int ListeningSocket(in_addr_t address) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zero initialization leaves the port at 0, so the system picks a free one.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  // On failure the descriptor is closed and -1 returned, which the callers catch with ASSERT_GE.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(BridgeTest, ASocketThatListensAlreadyIsTakenOverIfItIsOnLoopback) {
  int fd = ListeningSocket(INADDR_LOOPBACK);
  ASSERT_GE(fd, 0);
  Bridge::Options options;
  options.tokenFile = dir_ / "adopted.token";
  options.decisionsFile = dir_ / "origins.json";
  // settings.port keeps its default here, so the port for the client and the Host header is taken
  // from adopted->port().
  options.listeningSockets = {fd};
  std::string error;
  auto adopted = Bridge::Start(testing::FakeEngineFactory(engines_), options, &error);
  ASSERT_TRUE(adopted) << error;
  httplib::Client client("127.0.0.1", adopted->port());
  auto ping = client.Get("/v1/ping", {{"Host", "127.0.0.1:" + std::to_string(adopted->port())}});
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 204);

  // INADDR_ANY listens on every interface and would open the bridge to other machines, so Start
  // must refuse the socket and say why.
  int open = ListeningSocket(INADDR_ANY);
  ASSERT_GE(open, 0);
  options.listeningSockets = {open};
  EXPECT_FALSE(Bridge::Start(testing::FakeEngineFactory(engines_), options, &error));
  EXPECT_NE(error.find("loopback"), std::string::npos) << error;
}

TEST_F(BridgeTest, ASecondBridgeCannotShareThePort) {
  Bridge::Options options;
  // The port is held by the bridge from SetUp. Start must fail with the port number in its
  // message, so that the user can tell which one is taken.
  options.settings.port = bridge_->port();
  options.tokenFile = dir_ / "second.token";
  options.decisionsFile = dir_ / "origins.json";
  std::string error;
  EXPECT_FALSE(Bridge::Start(testing::FakeEngineFactory(engines_), options, &error));
  EXPECT_NE(error.find(std::to_string(bridge_->port())), std::string::npos) << error;
}

}  // namespace
}  // namespace vq::bridge
