/*
 * Assembles the bridge from its parts and runs it as a foreground process. Start prepares the
 * token, the sockets, the sessions, the origin policy and the service in that order, and lets the
 * listener serve last, so that no request meets a half-built bridge. The listener gets two
 * callbacks: one notes the time and runs Precheck, the other passes the request to HandleAsync,
 * which answers through a responder. RunBridgeInForeground adds settings, logging and signals, and
 * polls a stop flag and the idle time until one of them ends the run.
 */
#include "apps/bridge/bridge.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <mutex>
#include <ostream>
#include <thread>

#include "apps/bridge/bridge_service.h"
#include "apps/bridge/session_registry.h"
#include "platform/activation/socket_activation.h"
#include "platform/http/http_listener.h"
#include "platform/settings/settings.h"
#include "platform/text/translation.h"

namespace vq::bridge {

using text::Tr;

// Members are destroyed in reverse order, so the service goes before the origins, sessions and
// token that it was given by reference or pointer. Anything new that the service uses belongs
// above it.
struct Bridge::Parts {
  std::optional<AccessToken> token;
  std::unique_ptr<SessionRegistry> sessions;
  std::unique_ptr<OriginPolicy> origins;
  std::unique_ptr<BridgeService> service;
  std::atomic<std::chrono::steady_clock::rep> lastRequest{
      std::chrono::steady_clock::now().time_since_epoch().count()};
  http::HttpListener listener;  // declared last: it stops first, while the service is still there
};

Bridge::Bridge(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

// Stop comes before Close, so that no new request can raise a question after the policy has
// closed. The parts themselves are destroyed only after this body.
Bridge::~Bridge() {
  parts_->listener.Stop();
  // Questions still open answer nobody now: their requests' connections are gone.
  parts_->origins->Close();
}

std::unique_ptr<Bridge> Bridge::Start(EngineFactory factory, const Options& options,
                                      std::string* error) {
  auto parts = std::make_unique<Parts>();
  parts->token = AccessToken::LoadOrCreate(options.tokenFile, error);
  if (!parts->token) {
    *error = Tr("cannot prepare the access token: {0}", {*error});
    return nullptr;
  }
  for (int fd : options.listeningSockets) {
    if (parts->listener.Adopt(fd) != http::ListenStatus::Ok) {
      *error = Tr("a socket handed over is not a TCP socket listening on a loopback address");
      return nullptr;
    }
  }
  if (options.listeningSockets.empty() &&
      parts->listener.Bind(options.settings.port) != http::ListenStatus::Ok) {
    *error = Tr("cannot listen on 127.0.0.1:{0} (is another bridge running? the port is setting "
                "bridge.port)",
                {std::to_string(options.settings.port)});
    return nullptr;
  }
  // Read back from the listener, not from the settings: an adopted socket brings its own port, and
  // with port 0 the system picks one. The policy and the service below need the real number.
  int port = parts->listener.port();
  parts->sessions = std::make_unique<SessionRegistry>(
      std::move(factory), options.settings.maxSessions, options.settings.idleTimeout);
  parts->sessions->StartSweeper();
  parts->origins = std::make_unique<OriginPolicy>(
      port, options.settings.allowedOrigins, OriginDecisions(options.decisionsFile), options.ask,
      options.log,
      OriginPolicy::Timing{options.settings.questionTimeout, options.settings.noAnswerCooldown});
  parts->service =
      std::make_unique<BridgeService>(port, options.settings.maxBodyBytes, *parts->origins,
                                      &*parts->token, *parts->sessions, options.log);
  // The callbacks capture plain pointers into the Parts object. Moving the unique_ptr into the
  // Bridge leaves that object where it is, so they stay valid for as long as the listener can call
  // them.
  BridgeService* service = parts->service.get();
  http::ListenerOptions listen;
  listen.maxBodyBytes = options.settings.maxBodyBytes;
  listen.threads = options.threads;
  auto* last = &parts->lastRequest;
  parts->listener.Serve([service, last](const http::HttpRequest& r) {
                          *last = std::chrono::steady_clock::now().time_since_epoch().count();
                          return service->Precheck(r);
                        },
                        [service](http::HttpRequest r, const http::Responder& respond) {
                          // The responder is captured by copy, because the answer may come after
                          // this callback has returned and its reference parameter is gone.
                          service->HandleAsync(std::move(r), [respond](http::HttpResponse a) {
                            respond(std::move(a));
                          });
                        },
                        listen);
  return std::unique_ptr<Bridge>(new Bridge(std::move(parts)));
}

int Bridge::port() const {
  return parts_->listener.port();
}
bool Bridge::hasIpv6() const {
  return parts_->listener.hasIpv6();
}
const AccessToken& Bridge::token() const {
  return *parts_->token;
}
std::size_t Bridge::sessionCount() const {
  return parts_->sessions->Count();
}
std::chrono::steady_clock::time_point Bridge::lastRequest() const {
  return std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(parts_->lastRequest.load()));
}

namespace {

std::atomic<bool> stopRequested{false};

// Only sets the flag: locking, stream output or destroying the bridge is not allowed inside a
// signal handler. The loop in RunBridgeInForeground does that work.
extern "C" void RequestStop(int) {
  stopRequested = true;
}

}  // namespace

int RunBridgeInForeground(EngineFactory factory, std::optional<int> portOverride, std::ostream& out,
                          std::ostream& log) {
  if (std::string loadError = settings::LoadError(); !loadError.empty()) {
    log << "vq bridge: " << loadError << "\n";
    return 1;
  }
  std::string error;
  Bridge::Options options;
  options.settings = LoadBridgeSettings(&error);
  if (!error.empty()) {
    log << "vq bridge: " << settings::ConfigFilePath().string() << ": " << error << "\n";
    return 1;
  }
  // Applied after the settings are loaded, so that it wins over them. It has no effect when
  // sockets were handed over, since Start then skips Bind.
  if (portOverride) options.settings.port = *portOverride;
  auto handedOver = activation::TakeListeningSockets();
  if (!handedOver) {
    log << "vq bridge: "
        << (handedOver.status() == activation::Status::NotLoopback
                ? Tr("the service manager handed over a socket that does not listen on a loopback "
                     "address; the bridge serves only 127.0.0.1 and ::1")
                : Tr("the sockets handed over by the service manager cannot be used"))
        << "\n";
    return 1;
  }
  // An empty list is no error: it means an ordinary start, where Start binds the port and the idle
  // exit stays off.
  const bool activated = !handedOver->fds.empty();
  options.listeningSockets = handedOver->fds;
  // Shared, because copies of the log function must all lock the same mutex to keep lines from
  // different threads whole.
  auto logMutex = std::make_shared<std::mutex>();
  options.log = [&log, logMutex](const std::string& line) {
    std::lock_guard lock(*logMutex);
    log << "vq bridge: " << line << std::endl;
  };

  std::unique_ptr<Bridge> bridge = Bridge::Start(std::move(factory), options, &error);
  if (!bridge) {
    log << "vq bridge: " << error << "\n";
    return 1;
  }
  std::string v4 = "http://127.0.0.1:" + std::to_string(bridge->port());
  // The first line is read by programs that start the bridge (to learn its port): it stays as it
  // is in every language.
  out << "listening on " << v4;
  if (bridge->hasIpv6()) out << " and http://[::1]:" << bridge->port();
  out << "\n"
      << Tr("demo page: {0}/", {v4}) << "\n"
      << Tr("local programs: send header {0} with the contents of {1}",
            {kTokenHeader, options.tokenFile.string()})
      << "\n"
      << Tr("stop with Ctrl+C") << std::endl;

  // Cleared before the handlers are installed; clearing it afterwards could lose a signal that had
  // just arrived.
  stopRequested = false;
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  const auto exitAfterIdle = options.settings.exitAfterIdle;
  while (!stopRequested) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // An open session keeps the bridge up however quiet it is, and a limit of 0 turns the idle
    // exit off. With a limit of 60 s and the last request at second 100, the first poll from
    // second 160 on ends the loop.
    if (activated && exitAfterIdle.count() > 0 && bridge->sessionCount() == 0 &&
        std::chrono::steady_clock::now() - bridge->lastRequest() >= exitAfterIdle) {
      log << "vq bridge: "
          << Tr("idle for {0} s; ending (the service manager starts it again on the next "
                "connection)",
                {std::to_string(exitAfterIdle.count())})
          << std::endl;
      break;
    }
  }
  // With the default handling back, a second Ctrl+C during the shutdown ends the process at once
  // instead of setting a flag that is no longer read.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  log << "vq bridge: " << Tr("stopping") << std::endl;
  // The listener stops at once; a member call still running (a token operation, a dialog of the
  // provider) is not waited for beyond a moment, so that stopping never hangs.
  auto stopped = std::make_shared<std::promise<void>>();
  std::future<void> done = stopped->get_future();
  // The thread uses the local `bridge` by reference, so this function may return only once the
  // reset is done; otherwise _Exit ends the process. The promise is shared so that it outlives
  // set_value even if this function returns first.
  std::thread([&bridge, stopped] {
    bridge.reset();
    stopped->set_value();
  }).detach();
  if (done.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready) {
    log << "vq bridge: " << Tr("calls still running were abandoned") << std::endl;
    // Skips destructors and exit handlers, which could wait for the calls still running or pull
    // objects away from under them. It flushes nothing either, so the log line above ends with
    // std::endl.
    std::_Exit(0);
  }
  return 0;
}

}  // namespace vq::bridge
