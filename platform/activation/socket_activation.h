// TakeListeningSockets: the listening sockets a service manager handed this process when it
// started it on a first connection (systemd's socket activation, `systemd-socket-activate`).
//
// A socket unit says where it listens, not this program, so the sockets are checked before they
// are used: only TCP sockets that listen on a loopback address are taken. A unit that listens on
// all addresses would otherwise put the bridge on the network.
#pragma once

#include <vector>

#include "platform/common/result.h"

namespace vq::activation {

enum class [[nodiscard]] Status{
    Ok,
    NotLoopback,  // a socket that is not a listening TCP socket on 127.0.0.0/8 or ::1
    Unusable,     // the hand-over cannot be used (LISTEN_FDS without its sockets, several ports)
};

struct ListeningSockets {
  std::vector<int> fds;  // owned by the caller from now on; empty: not started this way
  int port = 0;          // the port they listen on (all the same)
};

// Takes the sockets from the environment (LISTEN_PID, LISTEN_FDS), which is cleared so that a
// child never believes it was handed them too. The sockets keep FD_CLOEXEC.
Result<ListeningSockets, Status> TakeListeningSockets();

// Checks one socket the way TakeListeningSockets does; answers its port.
Result<int, Status> LoopbackListeningPort(int fd);

}  // namespace vq::activation
