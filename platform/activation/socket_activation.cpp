/*
 * Turns the descriptors inherited from the service manager into one owned set that shares a single
 * port. Each descriptor passes the loopback check first, and its port is compared with the one
 * already accepted. The result is all or nothing: one bad socket closes the whole set and the
 * first failure is reported.
 */
#include "platform/activation/socket_activation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstring>

namespace vq::activation {

Result<int, Status> LoopbackListeningPort(int fd) {
  if (sd_is_socket_inet(fd, AF_UNSPEC, SOCK_STREAM, 1, 0) <= 0) return Status::NotLoopback;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return Status::NotLoopback;
  if (address.ss_family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, &address, sizeof v4);
    if ((ntohl(v4.sin_addr.s_addr) >> 24) != 127) return Status::NotLoopback;
    return static_cast<int>(ntohs(v4.sin_port));
  }
  if (address.ss_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, &address, sizeof v6);
    if (!IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) return Status::NotLoopback;
    return static_cast<int>(ntohs(v6.sin6_port));
  }
  return Status::NotLoopback;
}

Result<ListeningSockets, Status> TakeListeningSockets() {
  const int count = sd_listen_fds(1);
  if (count < 0) return Status::Unusable;
  ListeningSockets out;
  Status failure = Status::Ok;
  // The loop goes on after a failure so that the remaining descriptors are closed too, not leaked.
  for (int i = 0; i < count; ++i) {
    const int fd = SD_LISTEN_FDS_START + i;
    Result<int, Status> port = LoopbackListeningPort(fd);
    if (!port || (out.port != 0 && *port != out.port)) {
      if (failure == Status::Ok) failure = port ? Status::Unusable : port.status();
      ::close(fd);
      continue;
    }
    out.port = *port;
    out.fds.push_back(fd);
  }
  if (failure != Status::Ok) {
    for (int fd : out.fds) ::close(fd);
    return failure;
  }
  return out;
}

}  // namespace vq::activation
