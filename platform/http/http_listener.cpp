#include "platform/http/http_listener.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace vq::http {
namespace {

// cpp-httplib also sets SO_REUSEPORT by default, which would let a second bridge of the same user
// share the port and take half of the connections. One listener per port is wanted.
void ListenerSocketOptions(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

bool IsLoopbackPeer(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

HttpRequest ToRequest(const httplib::Request& in) {
  HttpRequest out;
  out.method = in.method;
  out.path = in.path;
  out.headers.reserve(in.headers.size());
  for (const auto& [name, value] : in.headers) {
    // cpp-httplib adds these for its own bookkeeping; they are not the client's.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    out.headers.emplace_back(name, value);
  }
  out.body = in.body;
  out.peerIsLoopback = IsLoopbackPeer(in.remote_addr);
  return out;
}

void FromResponse(const HttpResponse& in, httplib::Response& out) {
  out.status = in.status;
  for (const auto& [name, value] : in.headers) out.set_header(name, value);
  if (!in.body.empty() || !in.contentType.empty()) {
    out.set_content(in.body, in.contentType.empty() ? "text/plain" : in.contentType.c_str());
  }
}

// cpp-httplib has no call that takes a socket which already listens; its listening loop serves
// whatever svr_sock_ holds, so an adopted socket goes there.
class AdoptingServer : public httplib::Server {
 public:
  void AdoptSocket(int fd) { svr_sock_ = fd; }
};

}  // namespace

struct HttpListener::Impl {
  std::vector<std::unique_ptr<httplib::Server>> servers;
  std::vector<std::thread> threads;
  std::vector<std::unique_ptr<std::atomic<bool>>> finished;  // one per server being served
  int port = 0;
  bool ipv6 = false;
};

HttpListener::HttpListener() : impl_(std::make_unique<Impl>()) {}

HttpListener::~HttpListener() {
  Stop();
}

bool HttpListener::Bind(int port, std::string* error) {
  // Socket options are applied when the listening socket is made; accepted connections inherit
  // them. Without TCP_NODELAY every answer would wait for the client's delayed ACK.
  auto v4 = std::make_unique<httplib::Server>();
  v4->set_socket_options(ListenerSocketOptions);
  v4->set_tcp_nodelay(true);
  if (port == 0) {
    port = v4->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
      *error = "cannot listen on 127.0.0.1";
      return false;
    }
  } else if (!v4->bind_to_port("127.0.0.1", port)) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) +
             " (is another bridge running? the port is setting bridge.port)";
    return false;
  }
  impl_->port = port;
  impl_->servers.push_back(std::move(v4));
  auto v6 = std::make_unique<httplib::Server>();
  v6->set_socket_options(ListenerSocketOptions);
  v6->set_tcp_nodelay(true);
  if (v6->bind_to_port("::1", port)) {
    impl_->ipv6 = true;
    impl_->servers.push_back(std::move(v6));
  }
  return true;
}

void HttpListener::Adopt(const std::vector<int>& listeningFds, int port) {
  for (int fd : listeningFds) {
    auto server = std::make_unique<AdoptingServer>();
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));  // accepted sockets inherit it
    server->AdoptSocket(fd);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.ss_family == AF_INET6)
      impl_->ipv6 = true;
    impl_->servers.push_back(std::move(server));
  }
  impl_->port = port;
}

int HttpListener::port() const {
  return impl_->port;
}
bool HttpListener::hasIpv6() const {
  return impl_->ipv6;
}

void HttpListener::Serve(Precheck precheck, Handler handler, std::size_t maxBodyBytes,
                         std::size_t threads) {
  for (auto& server : impl_->servers) {
    server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server->set_payload_max_length(maxBodyBytes);
    server->set_keep_alive_max_count(1000);
    server->set_keep_alive_timeout(5);
    // Every request passes through the bridge's checks before anything else; only a POST that
    // passed them goes on to have its body read and be answered by the POST route below.
    server->set_pre_routing_handler(
        [precheck, handler](const httplib::Request& req, httplib::Response& res) {
          HttpRequest request = ToRequest(req);
          if (auto refused = precheck(request)) {
            FromResponse(*refused, res);
            return httplib::Server::HandlerResponse::Handled;
          }
          if (req.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
          FromResponse(handler(request), res);
          return httplib::Server::HandlerResponse::Handled;
        });
    server->Post(".*", [handler](const httplib::Request& req, httplib::Response& res) {
      FromResponse(handler(ToRequest(req)), res);
    });
    // Errors the library answers itself (a body over the limit, a malformed request line) get a
    // JSON body like the bridge's own.
    server->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
          if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          std::string message = res.status == 413 ? "the body is larger than the bridge accepts"
                                                  : "the request cannot be served";
          res.set_content(nlohmann::json{{"error", message}}.dump(), "application/json");
          return httplib::Server::HandlerResponse::Handled;
        }));
    server->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
          res.status = 500;
          res.set_content(R"({"error":"internal error of the bridge"})", "application/json");
        });
    httplib::Server* raw = server.get();
    auto* done = impl_->finished.emplace_back(std::make_unique<std::atomic<bool>>(false)).get();
    impl_->threads.emplace_back([raw, done] {
      raw->listen_after_bind();
      *done = true;
    });
  }
}

void HttpListener::Stop() {
  // stop() does nothing until the listening loop has begun, so it is repeated until each loop
  // has ended.
  for (std::size_t i = 0; i < impl_->threads.size(); ++i) {
    while (!*impl_->finished[i]) {
      impl_->servers[i]->stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    impl_->threads[i].join();
  }
  impl_->threads.clear();
  impl_->finished.clear();
}

}  // namespace vq::http
