/*
 * Finds the uid behind the far end of a loopback TCP connection by asking the kernel over netlink.
 * LoopbackPeerOwner reads both addresses, turns away non-loopback ones, sends one query naming the
 * peer's socket and takes the uid from the reply that matches it. A failed address read, send or
 * receive, or a reply that does not match, ends in Unknown rather than a guessed uid.
 */
#include "platform/http/peer_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vq::http {
namespace {

bool IsLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  return false;
}

void Fill(const sockaddr_storage& address, __be16* port, __be32* words) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    *port = v4.sin_port;
    // IPv4 fills only the first of the four words; the others keep the zeros of the caller's
    // message, and the 16-byte comparison of the reply covers them too.
    std::memcpy(words, &v4.sin_addr, sizeof v4.sin_addr);
  } else {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    *port = v6.sin6_port;
    std::memcpy(words, &v6.sin6_addr, sizeof v6.sin6_addr);
  }
}

}  // namespace

Result<uid_t, PeerOwnerStatus> LoopbackPeerOwner(int connection) {
  sockaddr_storage local{}, peer{};
  socklen_t localSize = sizeof local, peerSize = sizeof peer;
  if (getsockname(connection, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
      getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
    return PeerOwnerStatus::Unknown;
  }
  if (local.ss_family != peer.ss_family || !IsLoopback(local) || !IsLoopback(peer)) {
    return PeerOwnerStatus::NotLoopback;
  }

  int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) return PeerOwnerStatus::Unknown;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{diag};
  // Bounds the recv below to one second; on a timeout it returns -1 and the result is Unknown.
  timeval wait{1, 0};
  setsockopt(diag, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = static_cast<__u8>(local.ss_family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  // The peer's socket: its source is our peer, its destination is us.
  Fill(peer, &message.request.id.idiag_sport, message.request.id.idiag_src);
  // For a client on port 50000 connected to our port 8080, sport is 50000 and dport 8080; swapped,
  // the query would name our own end and yield our own uid.
  Fill(local, &message.request.id.idiag_dport, message.request.id.idiag_dst);
  // No cookie is known here, so addresses and ports alone identify the socket.
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(diag, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
    return PeerOwnerStatus::Unknown;
  }
  alignas(nlmsghdr) char buffer[8192];
  ssize_t got = recv(diag, buffer, sizeof buffer, 0);
  if (got <= 0) return PeerOwnerStatus::Unknown;
  auto* reply = reinterpret_cast<nlmsghdr*>(buffer);
  auto remaining = static_cast<unsigned int>(got);
  for (; NLMSG_OK(reply, remaining); reply = NLMSG_NEXT(reply, remaining)) {
    // An NLMSG_ERROR reply, as when no such socket exists, ends here.
    if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY) return PeerOwnerStatus::Unknown;
    if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return PeerOwnerStatus::Unknown;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
    // The uid counts only if both ports and both addresses are the ones asked for, so a reply
    // about another socket, such as a listener on the peer's port, is passed over.
    if (found->id.idiag_sport == message.request.id.idiag_sport &&
        found->id.idiag_dport == message.request.id.idiag_dport &&
        std::memcmp(found->id.idiag_src, message.request.id.idiag_src, 16) == 0 &&
        std::memcmp(found->id.idiag_dst, message.request.id.idiag_dst, 16) == 0) {
      return static_cast<uid_t>(found->idiag_uid);
    }
  }
  return PeerOwnerStatus::Unknown;
}

}  // namespace vq::http
