// HttpListener: the bridge's HTTP server on the loopback addresses 127.0.0.1 and ::1, and nothing
// else.
//
// cpp-httplib carries the HTTP: it is the HTTP library Debian ships for C++ (libcpp-httplib-dev),
// small, and does what a loopback service with a handful of routes needs — a thread pool, keep-
// alive, a body-size limit, a hook that sees every request before its body is read. Boost.Beast
// would bring Asio's asynchronous model and much more code for the same routes. This file is the
// only one that knows the library; the request logic works on HttpRequest/HttpResponse.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/http_message.h"

namespace vq::http {

class HttpListener {
 public:
  using Precheck = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  HttpListener();
  ~HttpListener();  // stops
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds 127.0.0.1 and, where the machine has IPv6, ::1 on `port` (0: a free port, the same on
  // both). False, with *error set, when 127.0.0.1 cannot be bound.
  bool Bind(int port, std::string* error);
  // Serves on sockets that already listen (handed over by the service manager), all on `port`;
  // the listener owns them from now on.
  void Adopt(const std::vector<int>& listeningFds, int port);
  int port() const;
  bool hasIpv6() const;

  // Serves on background threads until Stop(). `precheck` sees each request before its body is
  // read (a response refuses it there); `handler` answers the rest. Bodies above `maxBodyBytes`
  // are refused with 413 without being read.
  void Serve(Precheck precheck, Handler handler, std::size_t maxBodyBytes, std::size_t threads);
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vq::http
