// Attacks on a real `vq bridge` on loopback: another account, hostile nesting, pages and clients
// that try to stall it, secrets left in its memory, malformed requests. Each test starts its own
// bridge process and stops it by its PID; every wait is bounded in count and time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill() is POSIX's, not std::
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/testing/fixtures.h"
#include "tests/testing/vq_process.h"

namespace vq::bridge {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// `vq bridge --port 0` in an environment of its own.
class BridgeProcess {
 public:
  explicit BridgeProcess(const std::string& settings = "") : env_(settings) {
    int out[2];
    if (pipe(out) != 0) return;
    std::string command =
        "exec " + env_.Prefix() + vq::testing::ShellQuote(vq::testing::VqBinary().string()) +
        " bridge --port 0 2>" + vq::testing::ShellQuote((env_.dir() / "bridge.log").string());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      setsid();  // no controlling terminal: questions go to the desktop dialog or nowhere
      execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    // The first line names the port; 200 reads of at most 50 ms each.
    std::string text;
    for (int i = 0; i < 200 && port_ == 0; ++i) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[512];
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      auto at = text.find("http://127.0.0.1:");
      auto end = at == std::string::npos ? at : text.find_first_not_of("0123456789", at + 17);
      if (end != std::string::npos) port_ = std::stoi(text.substr(at + 17, end - at - 17));
    }
    stdout_ = out[0];
  }
  ~BridgeProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) close(stdout_);
  }

  // SIGTERM, then waits at most `limit` for the process to end. True when it ended in time.
  bool Terminate(std::chrono::milliseconds limit) {
    kill(pid_, SIGTERM);
    for (auto until = Clock::now() + limit; Clock::now() < until;) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return exited_ = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool Alive() const { return pid_ > 0 && !exited_ && waitpid(pid_, nullptr, WNOHANG) == 0; }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const vq::testing::VqEnvironment& env() const { return env_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string ownOrigin() const { return "http://" + host(); }
  std::string token() const {
    std::ifstream in(env_.dir() / "home" / "data" / "vq_tovrin" / "bridge.token");
    std::string t;
    in >> t;
    return t;
  }
  std::string log() const {
    std::ifstream in(env_.dir() / "bridge.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  httplib::Headers PageHeaders() const { return {{"Host", host()}, {"Origin", ownOrigin()}}; }
  httplib::Headers TokenHeaders() const {
    return {{"Host", host()}, {"X-VQ-Bridge-Token", token()}};
  }
  std::unique_ptr<httplib::Client> Client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_read_timeout(20);
    c->set_connection_timeout(5);
    return c;
  }
  std::string OpenSession(const httplib::Headers& headers) const {
    auto r = Client()->Post("/v1/session", headers, "{}", "application/json");
    if (!r || r->status != 200) return "";
    return json::parse(r->body).value("session", "");
  }

 private:
  vq::testing::VqEnvironment env_;
  pid_t pid_ = -1;
  int port_ = 0;
  int stdout_ = -1;
  bool exited_ = false;
};

// One raw exchange: sends `bytes` (then half-closes when asked) and reads until the bridge
// closes or `limit` passes.
std::string RawExchange(int port, const std::string& bytes, bool halfClose,
                        std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return "";
  }
  [[maybe_unused]] ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (halfClose) shutdown(fd, SHUT_WR);
  std::string answer;
  for (auto until = Clock::now() + limit; Clock::now() < until;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return answer;
}

int StatusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::stoi(answer.substr(9, 3));
}

std::string Post(const BridgeProcess& b, const std::string& path, const std::string& body,
                 const std::string& extra = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: " + b.host() + "\r\nOrigin: " + b.ownOrigin() +
         "\r\nContent-Type: application/json\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends `bytes` from a child process running as `nobody`; the status of the answer, 0 when none.
int StatusAsNobody(int port, const std::string& bytes) {
  int result[2];
  if (pipe(result) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    gid_t none[] = {65534};
    int status = -1;
    if (setgroups(1, none) == 0 && setresgid(65534, 65534, 65534) == 0 &&
        setresuid(65534, 65534, 65534) == 0) {
      status = StatusOf(RawExchange(port, bytes, false, std::chrono::seconds(5)));
    }
    [[maybe_unused]] ssize_t n = write(result[1], &status, sizeof status);
    _exit(0);
  }
  close(result[1]);
  int status = -1;
  pollfd p{result[0], POLLIN, 0};
  if (poll(&p, 1, 10000) > 0 && read(result[0], &status, sizeof status) != sizeof status) {
    status = -1;
  }
  close(result[0]);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return status;
}

TEST(BridgeAttacks, AProgramOfAnotherUserIsRefusedWhateverItsOrigin) {
  BridgeProcess bridge;
  ASSERT_NE(bridge.port(), 0) << bridge.log();
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root (CI runs as root)";
  std::string open = Post(bridge, "/v1/session", "{}");
  // The same request by this user opens a session: the refusal below is for the user alone.
  EXPECT_EQ(StatusOf(RawExchange(bridge.port(), open, false, std::chrono::seconds(5))), 200);
  EXPECT_EQ(StatusAsNobody(bridge.port(), open), 403);
  // Also with the bridge's token (which it could not read anyway), and on the ping.
  EXPECT_EQ(StatusAsNobody(bridge.port(), Post(bridge, "/v1/session", "{}",
                                               "X-VQ-Bridge-Token: " + bridge.token() + "\r\n")),
            403);
  EXPECT_EQ(
      StatusAsNobody(bridge.port(), "GET /v1/ping HTTP/1.1\r\nHost: " + bridge.host() + "\r\n\r\n"),
      403);
  EXPECT_NE(bridge.log().find("(a program of another user)"), std::string::npos) << bridge.log();
}

TEST(BridgeAttacks, DeeplyNestedJsonIsRefusedAndTheBridgeLivesOn) {
  BridgeProcess bridge;
  ASSERT_NE(bridge.port(), 0) << bridge.log();
  std::string id = bridge.OpenSession(bridge.PageHeaders());
  ASSERT_FALSE(id.empty());
  const std::size_t depth = 150000;
  std::string deep = R"({"member":"VQGetVersion","args":)" + std::string(depth, '[') +
                     std::string(depth, ']') + "}";
  for (const std::string& path : {"/v1/session/" + id + "/call", std::string("/v1/session")}) {
    SCOPED_TRACE(path);
    auto r = bridge.Client()->Post(path, bridge.PageHeaders(), deep, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_TRUE(json::parse(r->body).contains("error")) << r->body;
  }
  auto ping = bridge.Client()->Get("/v1/ping", {{"Host", bridge.host()}});
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 204);
  EXPECT_TRUE(bridge.Alive());

  // `vq session` answers the same line with an error line and goes on.
  std::ofstream(bridge.env().dir() / "deep.in") << deep << "\n"
                                                << R"({"member":"VQGetVersion","args":[]})"
                                                << "\n";
  auto run = vq::testing::Run(
      bridge.env().Prefix() + vq::testing::ShellQuote(vq::testing::VqBinary().string()) +
      " session <" + vq::testing::ShellQuote((bridge.env().dir() / "deep.in").string()));
  EXPECT_EQ(run.exitCode, 0) << run.output.substr(0, 300);
  std::istringstream lines(run.output);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_TRUE(json::parse(first, nullptr, false).contains("error")) << first.substr(0, 200);
  EXPECT_EQ(json::parse(second, nullptr, false).value("value", ""), "3.2") << second;
}

TEST(BridgeAttacks, NoPageOrClientStallsTheBridge) {
  vq::testing::TempDir dialogs;
  // A desktop dialog that stays on the screen longer than the question may stay open.
  auto script = dialogs / "zenity";
  auto asked = dialogs / "asked";
  std::ofstream(script) << "#!/bin/sh\necho asked >>" << vq::testing::ShellQuote(asked.string())
                        << "\nsleep 4\nexit 0\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  setenv("DISPLAY", ":93", 1);  // the bridge inherits it; nothing of this process uses it
  BridgeProcess bridge("[dialog]\nmode = \"gui\"\nzenity = \"" + script.string() +
                       "\"\ntimeout_seconds = 2\n[bridge]\nno_answer_cooldown_seconds = 60\n");
  ASSERT_NE(bridge.port(), 0) << bridge.log();

  // 16 clients that send a byte now and then, and 16 idle keep-alive connections.
  std::vector<int> slow;
  for (int i = 0; i < 32; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(bridge.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (i < 16) {
      [[maybe_unused]] ssize_t n = send(fd, "P", 1, MSG_NOSIGNAL);
    }
    slow.push_back(fd);
  }

  // A stranger's page sends 20 requests while its question is open.
  const std::string stranger = "https://stranger.example";
  std::atomic<int> answered{0}, refused{0};
  std::vector<std::thread> page;
  page.reserve(20);
  for (int i = 0; i < 20; ++i) {
    page.emplace_back([&] {
      auto r = bridge.Client()->Post("/v1/session", {{"Host", bridge.host()}, {"Origin", stranger}},
                                     "{}", "application/json");
      if (r && r->status == 403) ++refused;
      ++answered;
    });
  }
  // The question is on the screen: wait (bounded) until the dialog ran.
  for (int i = 0; i < 200 && !std::filesystem::exists(asked); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(asked)) << bridge.log();
  // Meanwhile the ping, the token holder and the bridge's own pages are answered.
  auto ping = bridge.Client()->Get("/v1/ping", {{"Host", bridge.host()}});
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 204);
  std::string id = bridge.OpenSession(bridge.TokenHeaders());
  EXPECT_FALSE(id.empty());
  auto called = bridge.Client()->Post("/v1/session/" + id + "/call", bridge.TokenHeaders(),
                                      R"({"member":"VQGetVersion","args":[]})", "application/json");
  ASSERT_TRUE(called);
  EXPECT_EQ(called->status, 200);
  EXPECT_EQ(answered, 0) << "the question was answered before its timeout";

  for (auto& t : page) t.join();
  EXPECT_EQ(refused, 20);
  // One question for all 20, and none during the cool-down.
  auto r = bridge.Client()->Post("/v1/session", {{"Host", bridge.host()}, {"Origin", stranger}},
                                 "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  std::ifstream in(asked);
  int questions = 0;
  for (std::string line; std::getline(in, line);) ++questions;
  EXPECT_EQ(questions, 1);

  // A burst of 64 clients is taken in whole.
  std::atomic<int> pinged{0};
  std::vector<std::thread> burst;
  burst.reserve(64);
  for (int i = 0; i < 64; ++i) {
    burst.emplace_back([&] {
      auto p = bridge.Client()->Get("/v1/ping", {{"Host", bridge.host()}});
      if (p && p->status == 204) ++pinged;
    });
  }
  for (auto& t : burst) t.join();
  EXPECT_EQ(pinged, 64);
  for (int fd : slow) close(fd);

  // SIGTERM ends the bridge within a second, also with a question open and requests waiting.
  std::thread waiting([&] {
    bridge.Client()->Post("/v1/session",
                          {{"Host", bridge.host()}, {"Origin", "https://other.example"}}, "{}",
                          "application/json");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(bridge.Terminate(std::chrono::milliseconds(1000)));
  waiting.join();
}

TEST(BridgeAttacks, NoPasswordIsLeftInTheBridgesMemoryAfterTheCall) {
  vq::testing::TempDir dir;
  vq::testing::PfxOptions options;
  options.password = "Zq7-unique-pass-4711";
  auto pfx = vq::testing::MakePfx(dir, "signer", options);
  BridgeProcess bridge;
  ASSERT_NE(bridge.port(), 0) << bridge.log();
  std::string id = bridge.OpenSession(bridge.PageHeaders());
  ASSERT_FALSE(id.empty());
  json call = {{"member", "VQPFXSignData"},
               {"args", {"Rand:1&UserName:me", pfx.pfxFile.string(), options.password}}};
  auto r = bridge.Client()->Post("/v1/session/" + id + "/call", bridge.PageHeaders(), call.dump(),
                                 "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(json::parse(r->body)["lastResultCode"], 0) << r->body;
  auto closed = bridge.Client()->Delete("/v1/session/" + id, bridge.PageHeaders());
  ASSERT_TRUE(closed);

  std::string proc = "/proc/" + std::to_string(bridge.pid());
  if (geteuid() != 0) {
    // Not dumpable: the process's /proc files belong to root, not to the user.
    struct stat st {};
    ASSERT_EQ(stat((proc + "/environ").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
  }
  std::ifstream maps(proc + "/maps");
  int mem = open((proc + "/mem").c_str(), O_RDONLY);
  if (mem < 0) GTEST_SKIP() << "this test cannot read the bridge's memory";
  std::size_t found = 0, scanned = 0;
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3) continue;
    if (perms[0] != 'r' || line.find("[vvar]") != std::string::npos) continue;
    // Sanitizer builds map terabytes of shadow memory: no heap of ours is that large.
    if (to - from > (std::uintptr_t{1} << 32)) continue;
    // In pieces of 1 MiB that overlap by the password's length.
    const std::size_t piece = 1 << 20, overlap = options.password.size();
    std::vector<char> bytes(piece + overlap);
    for (std::uintptr_t at = from; at < to; at += piece) {
      std::size_t want = std::min<std::uintptr_t>(piece + overlap, to - at);
      ssize_t n = pread(mem, bytes.data(), want, static_cast<off_t>(at));
      if (n <= 0) break;
      scanned += static_cast<std::size_t>(n);
      std::string_view view(bytes.data(), static_cast<std::size_t>(n));
      for (auto hit = view.find(options.password); hit != std::string_view::npos;
           hit = view.find(options.password, hit + 1)) {
        if (hit < piece) {
          ++found;
          std::size_t from = hit > 120 ? hit - 120 : 0;
          ADD_FAILURE() << "at " << line << ": "
                        << ::testing::PrintToString(std::string(view.substr(from, 200)));
        }
      }
    }
  }
  close(mem);
  EXPECT_GT(scanned, 0u);
  EXPECT_EQ(found, 0u) << "copies of the password in the bridge's memory";
}

TEST(BridgeAttacks, APinGivenForOneOriginIsNeverInForceForAnother) {
  unsetenv("SOFTHSM2_CONF");  // the bridge's own soft token, made on first use
  BridgeProcess bridge("[dialog]\nmode = 'none'\n");
  ASSERT_NE(bridge.port(), 0) << bridge.log();
  // Two origins the bridge approves by itself: its pages under two names.
  httplib::Headers a = bridge.PageHeaders();
  httplib::Headers b = {{"Host", bridge.host()},
                        {"Origin", "http://localhost:" + std::to_string(bridge.port())}};
  auto call = [&](const httplib::Headers& who, const std::string& id, const json& request) {
    auto r = bridge.Client()->Post("/v1/session/" + id + "/call", who, request.dump(),
                                   "application/json");
    return r && r->status == 200 ? json::parse(r->body) : json();
  };
  const json readSeal = {{"member", "VQReadSeal"}, {"args", json::array()}};
  const std::string pin = "123456";  // token.initial_pin's default
  std::string a1 = bridge.OpenSession(a);
  ASSERT_FALSE(a1.empty());
  ASSERT_EQ(call(a, a1, {{"member", "VQGenAndExportKey"}, {"args", {"c1", pin, 2}}})["hresult"], 0);
  ASSERT_EQ(call(a, a1, {{"member", "VQWriteSeal"}, {"args", {"c2VhbA==", pin}}})["value"], 0);
  ASSERT_EQ(call(a, a1, readSeal)["value"], "c2VhbA==") << "A's PIN is in force for A";

  std::string b1 = bridge.OpenSession(b);
  ASSERT_FALSE(b1.empty());
  EXPECT_EQ(call(b, b1, readSeal)["value"], nullptr) << "A's PIN served B during A's session";
  // A wrong PIN sent by B does not end A's login.
  EXPECT_NE(call(b, b1, {{"member", "VQWriteSeal"}, {"args", {"eA==", "wrong"}}})["value"], 0);
  EXPECT_EQ(call(a, a1, readSeal)["value"], "c2VhbA==");

  // A closes its session: B still reads nothing, now or in a new session.
  ASSERT_TRUE(bridge.Client()->Delete("/v1/session/" + a1, a));
  EXPECT_EQ(call(b, b1, readSeal)["value"], nullptr);
  std::string b2 = bridge.OpenSession(b);
  EXPECT_EQ(call(b, b2, readSeal)["value"], nullptr);
  EXPECT_TRUE(bridge.Alive());
}

TEST(BridgeAttacks, MalformedRequestsGetTheirOwnAnswers) {
  BridgeProcess bridge;
  ASSERT_NE(bridge.port(), 0) << bridge.log();
  std::string id = bridge.OpenSession(bridge.PageHeaders());
  ASSERT_FALSE(id.empty());
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  } cases[] = {
      {"invalid UTF-8 in the path",
       "GET /v1/\xff\xfe HTTP/1.1\r\nHost: " + bridge.host() + "\r\n\r\n", 404},
      {"invalid UTF-8 in the method", "G\xc3T / HTTP/1.1\r\nHost: " + bridge.host() + "\r\n\r\n",
       400},
      {"a member name with a zero",
       Post(bridge, "/v1/session/" + id + "/call", R"({"member":"VQGetVersion\u0000x","args":[]})"),
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer = RawExchange(bridge.port(), c.bytes, false, std::chrono::seconds(2));
    EXPECT_EQ(StatusOf(answer), c.status) << answer;
    auto body = answer.substr(answer.find("\r\n\r\n") + 4);
    EXPECT_TRUE(json::parse(body, nullptr, false).contains("error")) << body;
  }
  // A client that half-closes after its request still gets the answer.
  std::string answer = RawExchange(
      bridge.port(),
      Post(bridge, "/v1/session/" + id + "/call", R"({"member":"VQGetVersion","args":[]})"), true);
  EXPECT_EQ(StatusOf(answer), 200) << answer;
  EXPECT_NE(answer.find(R"("value":"3.2")"), std::string::npos) << answer;
  answer = RawExchange(bridge.port(),
                       "DELETE /v1/session/" + id + " HTTP/1.1\r\nHost: " + bridge.host() +
                           "\r\nOrigin: " + bridge.ownOrigin() + "\r\n\r\n",
                       true);
  EXPECT_EQ(StatusOf(answer), 204) << answer;
  EXPECT_TRUE(bridge.Alive());
}

}  // namespace
}  // namespace vq::bridge
