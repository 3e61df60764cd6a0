/*
 * Serves HTTP/1.1 on loopback sockets for programs of the same user. One loop thread owns the
 * connections: it accepts, reads, parses and writes, driven by epoll. A complete request goes to a
 * worker thread, or runs on the loop itself when there are no workers, and its answer comes back
 * through Post, which queues it and wakes the loop. The job queue and the queue of ready answers
 * cross threads, each under its own mutex. Bind or Adopt must come before Serve, and Stop joins
 * the threads again.
 */
#include "platform/http/http_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <http_parser.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/common/secret.h"
#include "platform/http/peer_owner.h"

namespace vq::http {
namespace {

using Clock = std::chrono::steady_clock;
using WipingString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

constexpr std::size_t kMaxHeaderBytes = std::size_t{16} * 1024;
constexpr std::size_t kReadChunk = std::size_t{16} * 1024;
// How long a connection that is being closed may still send what we will not read, so that
// closing does not reset the connection under an answer the client has not read yet.
constexpr std::chrono::milliseconds kLinger{1000};
// How long Stop() goes on writing answers that are ready.
constexpr std::chrono::milliseconds kStopGrace{200};

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

HttpResponse ErrorResponse(int status, const std::string& message) {
  HttpResponse response;
  response.status = status;
  response.body = nlohmann::json{{"error", message}}.dump();
  return response;
}

}  // namespace
struct ListenerCore;
namespace {

// Idle waits for the first byte of a request, Reading collects it, Waiting has handed it to the
// handler, Writing sends the answer, and Draining discards input before the close. A kept-alive
// connection goes from Writing back to Idle.
enum class Phase { Idle, Reading, Waiting, Writing, Draining };

// Used by the loop thread alone. The map owns it through a unique_ptr, so its address stays fixed,
// which the parser's data pointer relies on.
struct Connection {
  ListenerCore* owner = nullptr;
  int fd = -1;
  std::uint64_t id = 0;
  Phase phase = Phase::Idle;
  Clock::time_point deadline;
  bool sameUser = false;
  bool peerEof = false;

  http_parser parser{};
  // Bytes received and not yet dropped; the first `parsed` of them have been through the parser.
  WipingString in;
  std::size_t parsed = 0;

  // The request being read.
  HttpRequest request;
  WipingString url, field, value;
  bool lastWasValue = false;
  bool complete = false;
  bool keepAlive = false;
  std::optional<HttpResponse> early;  // answered before its body was read: then closed

  WipingString out;
  std::size_t written = 0;
  bool closeAfterWrite = false;
};

}  // namespace

// Names the connection by id and the listener by weak pointer, so an answer arriving after either
// is gone is dropped.
struct Responder::State {
  std::weak_ptr<ListenerCore> listener;
  std::uint64_t connection = 0;
  std::atomic<bool> answered{false};
  ~State();
};

struct ListenerCore : std::enable_shared_from_this<ListenerCore> {
  std::vector<int> listening;
  int port = 0;
  bool ipv6 = false;

  HttpListener::Precheck precheck;
  HttpListener::Handler handler;
  ListenerOptions options;
  http_parser_settings settings{};

  int epoll = -1;
  int wake = -1;
  std::thread loop;
  std::atomic<bool> stopping{false};
  std::map<std::uint64_t, std::unique_ptr<Connection>> connections;  // loop thread only
  // Ids start at 1 because epoll key 0 stands for the wake descriptor, and they are not reused, so
  // a late answer cannot reach a newer connection.
  std::uint64_t nextId = 1;

  std::mutex readyMutex;
  std::vector<std::pair<std::uint64_t, HttpResponse>> ready;  // answers for the loop to write

  // The worker pool.
  struct Job {
    HttpRequest request;
    std::shared_ptr<Responder::State> responder;
  };
  std::mutex jobsMutex;
  std::condition_variable jobsWake;
  std::deque<Job> jobs;
  bool workersStop = false;
  std::vector<std::thread> workers;

  ~ListenerCore() {
    for (int fd : listening) ::close(fd);
    if (epoll >= 0) ::close(epoll);
    if (wake >= 0) ::close(wake);
  }

  // May be called from any thread. The answer is queued before the wake-up is written; the other
  // way round the loop could wake, find nothing and go back to sleep.
  void Post(std::uint64_t connection, HttpResponse response) {
    {
      std::lock_guard lock(readyMutex);
      ready.emplace_back(connection, std::move(response));
    }
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
  }

  // --- The worker pool -------------------------------------------------------------------------

  void Work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(jobsMutex);
        jobsWake.wait(lock, [this] { return workersStop || !jobs.empty(); });
        // Leaves only when the queue is empty, so jobs still queued at a stop are run before the
        // thread ends.
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      try {
        handler(std::move(job.request), Responder(std::move(job.responder)));
      } catch (...) {
        // The responder, if it was not used, answers 500 when it is dropped.
      }
    }
  }

  void Dispatch(Connection& c) {
    auto state = std::make_shared<Responder::State>();
    state->listener = weak_from_this();
    state->connection = c.id;
    // Without workers the handler runs here and holds up every connection until it returns. Its
    // answer still goes through Post and is written on a later turn of the loop, so `c` is not
    // closed under the caller.
    if (options.threads == 0) {
      try {
        handler(std::move(c.request), Responder(std::move(state)));
      } catch (...) {
        // The responder, if it was not used, answers 500 when it is dropped.
      }
      return;
    }
    {
      std::lock_guard lock(jobsMutex);
      jobs.push_back(Job{std::move(c.request), std::move(state)});
    }
    jobsWake.notify_one();
  }

  // --- Connections -----------------------------------------------------------------------------

  void SetInterest(Connection& c, std::uint32_t events) {
    epoll_event e{};
    e.events = events;
    e.data.u64 = c.id;
    epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &e);
  }

  // Destroys the connection, so references to it are dead afterwards; callers that go on must look
  // the id up again. An unknown id is ignored.
  void Close(std::uint64_t id) {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    epoll_ctl(epoll, EPOLL_CTL_DEL, it->second->fd, nullptr);
    ::close(it->second->fd);
    connections.erase(it);
  }

  // Resets what belongs to one request. `in` and `parsed` are kept, because they may hold the
  // start of the next request.
  void StartRequest(Connection& c) {
    c.phase = Phase::Idle;
    c.deadline = Clock::now() + options.idleTimeout;
    c.request = HttpRequest();
    c.request.peerIsSameUser = c.sameUser;
    c.url.clear();
    c.field.clear();
    c.value.clear();
    c.lastWasValue = false;
    c.complete = false;
    c.early.reset();
    SetInterest(c, EPOLLIN | EPOLLRDHUP);
  }

  void Accept(int listener) {
    for (;;) {
      int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // EAGAIN, or a connection that went away before it was taken
      if (stopping || connections.size() >= options.maxConnections) {
        ::close(fd);
        continue;
      }
      int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      auto c = std::make_unique<Connection>();
      c->owner = this;
      c->fd = fd;
      c->id = nextId++;
      auto owner = LoopbackPeerOwner(fd);
      // If the owner cannot be found, the peer counts as a stranger.
      c->sameUser = owner.ok() && *owner == geteuid();
      http_parser_init(&c->parser, HTTP_REQUEST);
      c->parser.data = c.get();
      epoll_event e{};
      e.events = EPOLLIN | EPOLLRDHUP;
      e.data.u64 = c->id;
      if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e) != 0) {
        ::close(fd);
        continue;
      }
      Connection& ref = *c;
      connections.emplace(c->id, std::move(c));
      StartRequest(ref);
    }
  }

  // Builds the status line and headers; Answer adds the body. Except for 204, an empty body still
  // gets Content-Length: 0, without which a client on a kept-alive connection could not tell where
  // the answer ends.
  static std::string Serialize(const HttpResponse& response, bool close) {
    std::string head =
        "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
    bool hasBody = !response.body.empty() || !response.contentType.empty();
    for (const auto& [name, value] : response.headers) {
      // These three are written below from the real values, so a handler's own copies would double
      // or contradict them.
      if (EqualsIgnoreCase(name, "Content-Length") || EqualsIgnoreCase(name, "Connection") ||
          EqualsIgnoreCase(name, "Content-Type")) {
        continue;
      }
      head.append(name).append(": ").append(value).append("\r\n");
    }
    if (hasBody && response.status != 204) {
      head += "Content-Type: " +
              (response.contentType.empty() ? std::string("text/plain") : response.contentType) +
              "\r\n";
    }
    if (response.status != 204) {
      head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    head += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    return head;
  }

  void Answer(Connection& c, const HttpResponse& response, bool close) {
    c.closeAfterWrite = close || c.peerEof || stopping;
    std::string head = Serialize(response, c.closeAfterWrite);
    c.out.assign(head.data(), head.size());
    if (response.status != 204) c.out.append(response.body.data(), response.body.size());
    c.written = 0;
    c.phase = Phase::Writing;
    c.deadline = Clock::now() + options.writeDeadline;
    Flush(c);
  }

  // Writes what it can; moves on when everything is written. May close `c`.
  void Flush(Connection& c) {
    // send may take only part: with 100 bytes of which 60 go out, `written` is 60 and the next
    // turn, or the next EPOLLOUT, starts there.
    while (c.written < c.out.size()) {
      ssize_t n = ::send(c.fd, c.out.data() + c.written, c.out.size() - c.written, MSG_NOSIGNAL);
      if (n > 0) {
        c.written += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        SetInterest(c, EPOLLOUT);
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      Close(c.id);
      return;
    }
    WipeMemory(c.out.data(), c.out.size());
    c.out.clear();
    if (c.closeAfterWrite) {
      Linger(c);
      return;
    }
    StartRequest(c);
    // StartRequest asks for input events, but bytes already in `in` raise none, so they are parsed
    // here.
    Parse(c);  // a request the client sent behind the last one
  }

  // Stops sending; reads and drops what the client still sends for a moment, then closes.
  void Linger(Connection& c) {
    if (c.peerEof) {
      Close(c.id);
      return;
    }
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Phase::Draining;
    c.deadline = Clock::now() + kLinger;
    SetInterest(c, EPOLLIN | EPOLLRDHUP);
  }

  // Feeds the unparsed input to the parser; acts on a complete request. May close `c`.
  void Parse(Connection& c) {
    if (c.phase != Phase::Idle && c.phase != Phase::Reading) return;
    if (c.parsed >= c.in.size()) return;
    // The deadline is set at the first bytes and covers the whole request; later bytes do not
    // extend it.
    if (c.phase == Phase::Idle) {
      c.phase = Phase::Reading;
      c.deadline = Clock::now() + options.requestDeadline;
    }
    // The callbacks leave the parser paused after a complete or refused request; it takes no input
    // until this is undone.
    http_parser_pause(&c.parser, 0);
    std::size_t n =
        http_parser_execute(&c.parser, &settings, c.in.data() + c.parsed, c.in.size() - c.parsed);
    c.parsed += n;
    // The consumed bytes are dropped (the buffer wipes itself when it is freed).
    if (c.parsed == c.in.size() || c.parsed > kReadChunk) {
      // Erasing moves the rest of the buffer, so it waits: after 300 bytes of a 40,000-byte buffer
      // `parsed` is just 300, and the erase comes once it passes 16,384.
      c.in.erase(0, c.parsed);
      c.parsed = 0;
    }
    auto error = HTTP_PARSER_ERRNO(&c.parser);
    // Tested before the parser's own state, because a refusal also leaves it paused. The body was
    // not fully read, so the connection cannot be used for another request.
    if (c.early) {
      HttpResponse answer = std::move(*c.early);
      c.early.reset();
      Answer(c, answer, true);
      return;
    }
    if (error == HPE_PAUSED && c.complete) {
      c.phase = Phase::Waiting;
      // Further input stays in the kernel while the handler works. After a half-close EPOLLRDHUP
      // would be reported on every wait, hence 0.
      SetInterest(c, c.peerEof ? 0u : static_cast<std::uint32_t>(EPOLLRDHUP));
      Dispatch(c);
      return;
    }
    if (error != HPE_OK && error != HPE_PAUSED) {
      bool headerTooLarge = error == HPE_HEADER_OVERFLOW;
      Answer(c,
             ErrorResponse(headerTooLarge ? 431 : 400,
                           headerTooLarge ? "the request's headers are too large"
                                          : "the request is not well-formed HTTP/1.1"),
             true);
      return;
    }
  }

  void Read(Connection& c) {
    char chunk[kReadChunk];
    for (;;) {
      ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        if (c.phase == Phase::Draining) continue;
        c.in.append(chunk, static_cast<std::size_t>(n));
        WipeMemory(chunk, static_cast<std::size_t>(n));
        // Input beyond what a request may hold is not buffered.
        if (c.in.size() > options.maxBodyBytes + kMaxHeaderBytes + kReadChunk) break;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n < 0 && errno == EINTR) continue;
      // End of input (or an error): the client will send no more.
      c.peerEof = true;
      break;
    }
    // Copied now, because Parse may close the connection and free `c`.
    std::uint64_t id = c.id;
    if (c.phase == Phase::Draining) {
      if (c.peerEof) Close(id);
      return;
    }
    Parse(c);
    auto it = connections.find(id);
    if (it == connections.end()) return;
    Connection& still = *it->second;
    if (!still.peerEof) return;
    if (still.phase == Phase::Idle || still.phase == Phase::Reading) {
      // A half-close after a complete request was handled above (Waiting); a request cut short
      // is not answered.
      Close(id);
    } else if (still.phase == Phase::Waiting) {
      SetInterest(still, 0);
    }
  }

  void OnEvent(std::uint64_t id, std::uint32_t events) {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    Connection& c = *it->second;
    if ((events & EPOLLERR) != 0) {
      Close(id);
      return;
    }
    switch (c.phase) {
      case Phase::Idle:
      case Phase::Reading:
      case Phase::Draining:
        if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) != 0) Read(c);
        return;
      case Phase::Waiting:
        // Only a half-close is watched while the handler runs; the answer is still written.
        if ((events & EPOLLHUP) != 0) {
          // Both directions are gone, so nobody can read the answer; when the handler delivers it,
          // DeliverReady finds no connection.
          Close(id);
        } else if ((events & EPOLLRDHUP) != 0) {
          c.peerEof = true;
          SetInterest(c, 0);
        }
        return;
      case Phase::Writing:
        if ((events & EPOLLHUP) != 0) {
          Close(id);
        } else if ((events & EPOLLOUT) != 0) {
          Flush(c);
        }
        return;
    }
  }

  void DeliverReady() {
    std::uint64_t count = 0;
    // The counter is cleared before the queue is taken: an answer posted in between is found by
    // the swap, and one posted later wakes the loop again. Clearing it last could swallow that
    // wake-up.
    [[maybe_unused]] ssize_t n = ::read(wake, &count, sizeof count);
    std::vector<std::pair<std::uint64_t, HttpResponse>> answers;
    {
      std::lock_guard lock(readyMutex);
      answers.swap(ready);
    }
    for (auto& [id, response] : answers) {
      auto it = connections.find(id);
      if (it == connections.end() || it->second->phase != Phase::Waiting) continue;
      Connection& c = *it->second;
      Answer(c, response, !c.keepAlive);
    }
  }

  void ExpireDeadlines() {
    Clock::time_point now = Clock::now();
    // Waiting has no deadline here, so a handler may take as long as it needs. Ids are collected
    // first because Close removes entries from the map being walked.
    std::vector<std::uint64_t> expired;
    for (auto& [id, c] : connections) {
      if (c->phase != Phase::Waiting && now >= c->deadline) expired.push_back(id);
    }
    for (std::uint64_t id : expired) Close(id);
  }

  int NextTimeoutMs() const {
    Clock::time_point next = Clock::now() + std::chrono::seconds(1);
    for (const auto& [id, c] : connections) {
      if (c->phase != Phase::Waiting && c->deadline < next) next = c->deadline;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    // The cast rounds down, so 1 is added: a deadline 250.6 ms away gives 251, and one less than a
    // millisecond away gives 1 instead of a run of zero waits.
    return static_cast<int>(std::max<long long>(ms, 0) + 1);
  }

  void Run() {
    epoll_event events[64];
    Clock::time_point stopBy{};
    for (;;) {
      if (stopping && stopBy == Clock::time_point{}) {
        stopBy = Clock::now() + kStopGrace;
        for (int fd : listening) epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
        RefuseQueued();
      }
      if (stopping) {
        bool writing = false;
        for (auto& [id, c] : connections) writing = writing || c->phase == Phase::Writing;
        // Ends early once nothing is being written and no answer is queued; a handler still
        // running does not keep the loop alive.
        if (Clock::now() >= stopBy || (!writing && !AnswersPending())) break;
      }
      int n = epoll_wait(epoll, events, 64, stopping ? 10 : NextTimeoutMs());
      for (int i = 0; i < n; ++i) {
        std::uint64_t key = events[i].data.u64;
        if (key == 0) {
          DeliverReady();
        } else if (key >= kListenerKeyBase) {
          Accept(listening[key - kListenerKeyBase]);
        } else {
          OnEvent(key, events[i].events);
        }
      }
      ExpireDeadlines();
    }
    while (!connections.empty()) Close(connections.begin()->first);
  }

  bool AnswersPending() {
    std::lock_guard lock(readyMutex);
    return !ready.empty();
  }

  // Requests that no worker has taken yet are answered at once.
  void RefuseQueued() {
    // Emptied under the lock and answered outside it. Each 503 goes through Post, and the loop
    // writes it during the grace period.
    std::deque<Job> left;
    {
      std::lock_guard lock(jobsMutex);
      left.swap(jobs);
    }
    for (Job& job : left) {
      Responder(std::move(job.responder))(ErrorResponse(503, "the bridge is stopping"));
    }
  }

  // Splits the epoll keys: 0 is the wake descriptor, this value plus i is listening socket i, and
  // what lies between is a connection id.
  static constexpr std::uint64_t kListenerKeyBase = std::uint64_t{1} << 62;
};

// Runs when the last holder lets go. A request that no one answered gets a 500, so its connection
// does not stay in Waiting, which has no deadline.
Responder::State::~State() {
  if (answered) return;
  if (auto impl = listener.lock()) {
    impl->Post(connection, ErrorResponse(500, "internal error of the bridge"));
  }
}

void Responder::operator()(HttpResponse response) const {
  // exchange makes the first answer win, even between threads; later ones are dropped.
  if (!state_ || state_->answered.exchange(true)) return;
  if (auto impl = state_->listener.lock()) impl->Post(state_->connection, std::move(response));
}

namespace {

// http-parser's callbacks, on the connection being parsed.
Connection& Of(http_parser* p) {
  return *static_cast<Connection*>(p->data);
}

// A header is known to be finished only when the next one starts or the headers end. For "Host"
// then "Accept", the first piece of "Accept" stores Host, and on_headers_complete stores the last.
void EndHeader(Connection& c) {
  if (!c.field.empty() || !c.value.empty()) {
    c.request.headers.emplace_back(std::string(c.field.data(), c.field.size()),
                                   std::string(c.value.data(), c.value.size()));
  }
  c.field.clear();
  WipeMemory(c.value.data(), c.value.size());
  c.value.clear();
}


}  // namespace

// Sets up the parser callbacks, which run inside Parse on the loop thread. A nonzero return from
// the ones below stops the parser with an error, and Parse then sends an error answer and closes.
HttpListener::HttpListener() : impl_(std::make_shared<ListenerCore>()) {
  http_parser_settings& s = impl_->settings;
  s.on_url = [](http_parser* p, const char* at, std::size_t n) {
    Connection& c = Of(p);
    if (c.url.size() + n > kMaxHeaderBytes) return 1;
    c.url.append(at, n);
    return 0;
  };
  s.on_header_field = [](http_parser* p, const char* at, std::size_t n) {
    Connection& c = Of(p);
    if (c.lastWasValue) EndHeader(c);
    c.lastWasValue = false;
    c.field.append(at, n);
    return p->nread > kMaxHeaderBytes ? 1 : 0;
  };
  s.on_header_value = [](http_parser* p, const char* at, std::size_t n) {
    Connection& c = Of(p);
    c.lastWasValue = true;
    c.value.append(at, n);
    return p->nread > kMaxHeaderBytes ? 1 : 0;
  };
  // The checks that need only the headers run as soon as they are read, so that a refused
  // request's body is never read; so does the limit a Content-Length announces.
  s.on_headers_complete = [](http_parser* p) {
    Connection& c = Of(p);
    EndHeader(c);
    c.request.method = http_method_str(static_cast<http_method>(p->method));
    std::string url(c.url.data(), c.url.size());
    // "/a?x=1#y" gives "/a"; with neither mark the whole URL is the path.
    c.request.path = url.substr(0, url.find_first_of("?#"));
    c.keepAlive = http_should_keep_alive(p) != 0;
    const ListenerCore& core = *c.owner;
    // The precheck sees request.peerIsSameUser and answers (and logs) it; without one the
    // listener refuses such a peer itself.
    if (core.precheck) {
      if (auto refused = core.precheck(c.request)) c.early = std::move(*refused);
    }
    if (!c.early && !c.sameUser) {
      c.early = ErrorResponse(403, "this service answers only programs of the user it runs as");
    }
    // content_length means something only when the flag is set; a chunked body is measured in
    // on_body instead.
    if (!c.early && (p->flags & F_CONTENTLENGTH) != 0 &&
        p->content_length > core.options.maxBodyBytes) {
      c.early = ErrorResponse(413, "the body is larger than the bridge accepts");
    }
    if (c.early) {
      http_parser_pause(p, 1);
    } else if (auto expect = c.request.Header("Expect");
               expect && EqualsIgnoreCase(*expect, "100-continue") && p->http_minor >= 1) {
      // curl waits for this before it sends a larger body.
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      // Sent past `out`, which is empty while a request is being read.
      [[maybe_unused]] ssize_t n = ::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL);
    }
    return 0;
  };
  s.on_body = [](http_parser* p, const char* at, std::size_t n) {
    Connection& c = Of(p);
    // Tested before the piece is added: with a limit of 1000 and 900 bytes held, a piece of 200 is
    // refused and the body stays at 900.
    if (c.request.body.size() + n > c.owner->options.maxBodyBytes) {
      c.early = ErrorResponse(413, "the body is larger than the bridge accepts");
      http_parser_pause(p, 1);
      return 0;
    }
    c.request.body.append(at, n);
    return 0;
  };
  s.on_message_complete = [](http_parser* p) {
    Of(p).complete = true;
    // Without this pause a following request in the same input would be parsed into these same
    // fields.
    http_parser_pause(p, 1);
    return 0;
  };
}

HttpListener::~HttpListener() {
  Stop();
}

namespace {

int ListeningSocket(int family, int port) {
  int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int yes = 1;
  // SO_REUSEPORT stays off: a second bridge of the user must not share the port.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  int rc = -1;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int BoundPort(int fd) {
  sockaddr_storage a{};
  socklen_t size = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6&>(a).sin6_port);
  return 0;
}

}  // namespace

// With port 0 the system picks one, and the IPv6 socket is then bound to that same number. IPv6 is
// optional: a failure there leaves `ipv6` false and still returns Ok.
ListenStatus HttpListener::Bind(int port) {
  int v4 = ListeningSocket(AF_INET, port);
  if (v4 < 0) return ListenStatus::CannotBind;
  impl_->listening.push_back(v4);
  impl_->port = BoundPort(v4);
  int v6 = ListeningSocket(AF_INET6, impl_->port);
  if (v6 >= 0) {
    impl_->listening.push_back(v6);
    impl_->ipv6 = true;
  }
  return ListenStatus::Ok;
}

// Takes ownership of `fd`: on refusal it is closed here. It has to be a stream socket that is
// already listening on a loopback address.
ListenStatus HttpListener::Adopt(int fd) {
  int type = 0, listening = 0;
  socklen_t size = sizeof type;
  sockaddr_storage a{};
  socklen_t addressSize = sizeof a;
  bool ok = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM &&
            (size = sizeof listening,
             getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0) &&
            listening != 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &addressSize) == 0;
  if (ok && a.ss_family == AF_INET) {
    // The whole 127 block counts as loopback: 0x7F000001 >> 24 is 127.
    ok = (ntohl(reinterpret_cast<sockaddr_in&>(a).sin_addr.s_addr) >> 24) == 127;
  } else if (ok && a.ss_family == AF_INET6) {
    ok = IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6&>(a).sin6_addr);
    if (ok) impl_->ipv6 = true;
  } else {
    ok = false;
  }
  if (!ok) {
    ::close(fd);
    return ListenStatus::NotAListeningSocket;
  }
  // Accept loops until accept4 fails; on a blocking socket it would hang the loop thread once the
  // queue is empty.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  impl_->listening.push_back(fd);
  if (impl_->port == 0) impl_->port = BoundPort(fd);
  return ListenStatus::Ok;
}


int HttpListener::port() const {
  return impl_->port;
}
bool HttpListener::hasIpv6() const {
  return impl_->ipv6;
}

// The callbacks and options are stored before the threads start, so the threads read them without
// a lock. Listening sockets are registered here, so one added later is not watched. `precheck`
// runs on the loop thread, `handler` on the workers if there are some.
void HttpListener::Serve(Precheck precheck, Handler handler, ListenerOptions options) {
  ListenerCore& impl = *impl_;
  impl.precheck = std::move(precheck);
  impl.handler = std::move(handler);
  impl.options = options;
  impl.epoll = epoll_create1(EPOLL_CLOEXEC);
  impl.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.u64 = 0;
  epoll_ctl(impl.epoll, EPOLL_CTL_ADD, impl.wake, &e);
  for (std::size_t i = 0; i < impl.listening.size(); ++i) {
    epoll_event l{};
    l.events = EPOLLIN;
    l.data.u64 = ListenerCore::kListenerKeyBase + i;
    epoll_ctl(impl.epoll, EPOLL_CTL_ADD, impl.listening[i], &l);
  }
  for (std::size_t i = 0; i < impl.options.threads; ++i) {
    impl.workers.emplace_back([&impl] { impl.Work(); });
  }
  impl.loop = std::thread([&impl] { impl.Run(); });
}

// Does nothing if Serve was not called or Stop has already run. Joining waits for handlers still
// running, so it must not be called from one.
void HttpListener::Stop() {
  ListenerCore& impl = *impl_;
  if (!impl.loop.joinable()) return;
  impl.stopping = true;
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(impl.wake, &one, sizeof one);
  // The loop ends first, since it is what adds jobs; after that the workers can run the queue dry
  // and leave.
  impl.loop.join();
  {
    std::lock_guard lock(impl.jobsMutex);
    // Set under the mutex: otherwise a worker that has just tested the condition could miss the
    // notify and sleep on.
    impl.workersStop = true;
  }
  impl.jobsWake.notify_all();
  for (std::thread& worker : impl.workers) worker.join();
  impl.workers.clear();
}

}  // namespace vq::http
