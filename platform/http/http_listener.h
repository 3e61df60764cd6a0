// HttpListener: the bridge's HTTP/1.1 server on the loopback addresses 127.0.0.1 and ::1, and
// nothing else, answering only programs of the user it runs as.
//
// One event-loop thread owns every connection: it accepts, reads and parses requests
// (http-parser, Debian's libhttp-parser), enforces the deadlines and writes answers, so an idle
// keep-alive connection or a client sending one byte a second costs a file descriptor and a few
// bytes, never a thread. Complete requests go to a small pool of workers; a handler may answer at
// once or later from any thread (Responder), so a request that waits — on the local user, on a
// running member call — holds no worker either. cpp-httplib, used before, serves each connection
// on a pool thread for the connection's whole life, times reads per call instead of per request
// and cannot answer a request from another thread, which is how one page could starve everyone.
//
// Each accepted connection's peer is looked up in the kernel's socket table (peer_owner.h);
// requests of another user's program reach no handler: they are answered 403 by the listener.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/result.h"
#include "platform/http/http_message.h"

namespace vq::http {

struct ListenerCore;  // the event loop and its workers (http_listener.cpp)

enum class [[nodiscard]] ListenStatus{Ok, CannotBind, NotAListeningSocket};

// Answers one request exactly once, from any thread; later calls do nothing. Dropping a
// Responder without answering answers 500.
class Responder {
 public:
  struct State;
  explicit Responder(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void operator()(HttpResponse response) const;

 private:
  std::shared_ptr<State> state_;
};

struct ListenerOptions {
  std::size_t maxBodyBytes = 1 << 20;
  // Workers that run the handler; 0: the handler runs on the event loop (it must not block).
  std::size_t threads = 4;
  // From a request's first byte to its last: a client slower than this is cut off.
  std::chrono::milliseconds requestDeadline{10000};
  // How long a keep-alive connection may wait for its next request.
  std::chrono::milliseconds idleTimeout{5000};
  std::chrono::milliseconds writeDeadline{10000};
  std::size_t maxConnections = 512;
};

class HttpListener {
 public:
  // Sees each request when its headers are complete, before its body is read; a response
  // refuses it there. Runs on the event loop: it must not block.
  using Precheck = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
  using Handler = std::function<void(HttpRequest request, Responder respond)>;

  HttpListener();
  ~HttpListener();  // stops
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds 127.0.0.1 and, where the machine has IPv6, ::1 on `port` (0: a free port, the same on
  // both), with a listen backlog of SOMAXCONN.
  ListenStatus Bind(int port);
  // Takes a socket that already listens (socket activation hands these over): it must be a TCP
  // socket bound to a loopback address. The listener owns it from now on, also on failure.
  ListenStatus Adopt(int listeningSocket);
  int port() const;
  bool hasIpv6() const;

  // Serves on background threads until Stop(). Bodies above options.maxBodyBytes are refused
  // with 413 without being read.
  void Serve(Precheck precheck, Handler handler, ListenerOptions options);
  // Ends within a fraction of a second: no more connections; requests not yet handed to a
  // handler are answered 503; answers that are ready are written briefly; then every connection
  // closes. Handlers still running are not waited for (their answers go nowhere).
  void Stop();

 private:
  std::shared_ptr<ListenerCore> impl_;
};

}  // namespace vq::http
