// LoopbackPeerOwner: the user id owning the other end of a TCP connection over loopback.
//
// Both ends of a loopback connection are sockets of this machine, so the kernel knows which user
// made the peer's socket; its socket diagnostics (NETLINK_SOCK_DIAG, inet_diag) report it for the
// socket whose source is our peer address and whose destination is our local address. That is
// what lets a service on 127.0.0.1 tell the user's own programs from other accounts' — loopback
// TCP, unlike a Unix socket, carries no SO_PEERCRED.
#pragma once

#include <sys/types.h>

#include "platform/common/result.h"

namespace vq::http {

enum class PeerOwnerStatus { Ok, NotLoopback, Unknown };

// `connection` is an accepted TCP socket. Unknown when the kernel does not say (no inet_diag,
// or the peer socket is already gone): callers refuse then.
Result<uid_t, PeerOwnerStatus> LoopbackPeerOwner(int connection);

}  // namespace vq::http
