// `vq bridge` started by the service manager on the first connection: systemd-socket-activate
// listens, hands the socket over when a client connects, and the bridge serves on it, then ends
// by itself once idle. A socket that does not listen on loopback is refused.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill() is POSIX's, not std::
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/testing/vq_process.h"

extern char** environ;

namespace vq::bridge {
namespace {

int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// systemd-socket-activate running `vq bridge` on `address`, with the environment's settings;
// stopped by its PID if it is still running when the test ends.
class Activated {
 public:
  Activated(const vq::testing::VqEnvironment& env, const std::string& address)
      : log_(env.dir() / "bridge.log") {
    const std::filesystem::path dir = env.dir().path();
    std::vector<std::string> args = {"systemd-socket-activate",
                                     "-l",
                                     address,
                                     "-E",
                                     "VQ_TOVRIN_CONFIG=" + (dir / "config.toml").string(),
                                     "-E",
                                     "HOME=" + (dir / "home").string(),
                                     "-E",
                                     "XDG_DATA_HOME=" + (dir / "home" / "data").string(),
                                     vq::testing::VqBinary().string(),
                                     "bridge"};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Activated() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // The exit code once it ended by itself within `limit`; nothing if it is still running.
  std::optional<int> EndedWithin(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }
  std::string Log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
};

bool HaveSocketActivate() {
  return std::system("command -v systemd-socket-activate >/dev/null 2>&1") == 0;
}

// The listener is up before the bridge runs; a few tries cover the moment before it is.
httplib::Result Ping(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  for (int attempt = 0;; ++attempt) {
    auto r = client.Get("/v1/ping");
    if (r || attempt == 50) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST(VqBridgeSocketActivation, StartsOnTheFirstConnectionAndEndsWhenIdle) {
  if (!HaveSocketActivate()) GTEST_SKIP() << "systemd-socket-activate is not installed";
  vq::testing::VqEnvironment env(
      "[bridge]\nexit_after_idle_seconds = 1\n[dialog]\nmode = \"none\"\n");
  const int port = FreeLoopbackPort();
  Activated bridge(env, "127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(bridge.started());
  auto r = Ping(port);
  ASSERT_TRUE(r) << bridge.Log();
  EXPECT_EQ(r->status, 204) << bridge.Log();
  auto code = bridge.EndedWithin(std::chrono::seconds(30));
  ASSERT_TRUE(code) << "the idle bridge did not end:\n" << bridge.Log();
  EXPECT_EQ(*code, 0) << bridge.Log();
  const std::string log = bridge.Log();
  EXPECT_NE(log.find("listening on http://127.0.0.1:" + std::to_string(port)), std::string::npos)
      << log;
  EXPECT_NE(log.find("idle for 1 s; ending"), std::string::npos) << log;
}

TEST(VqBridgeSocketActivation, RefusesASocketThatIsNotOnLoopback) {
  if (!HaveSocketActivate()) GTEST_SKIP() << "systemd-socket-activate is not installed";
  vq::testing::VqEnvironment env("[dialog]\nmode = \"none\"\n");
  const int port = FreeLoopbackPort();
  Activated bridge(env, "0.0.0.0:" + std::to_string(port));
  ASSERT_TRUE(bridge.started());
  auto r = Ping(port);
  EXPECT_FALSE(r && r->status == 204);
  auto code = bridge.EndedWithin(std::chrono::seconds(30));
  ASSERT_TRUE(code) << bridge.Log();
  EXPECT_EQ(*code, 1);
  EXPECT_NE(bridge.Log().find("does not listen on a loopback address"), std::string::npos)
      << bridge.Log();
}

}  // namespace
}  // namespace vq::bridge
