// Which Host headers and Origins name the bridge itself.
//
// IsBridgeHost is the first check of every request: a page that re-points its own host name at
// 127.0.0.1 (DNS rebinding) becomes same-origin with the bridge, so CORS never stops it, but its
// requests still carry the page's host name. Only the loopback names with the bridge's port pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vq::bridge {

// True for "127.0.0.1:PORT", "localhost:PORT" and "[::1]:PORT" (any letter case; the port may be
// left out only when it is 80).
bool IsBridgeHost(std::string_view host, int port);

// An origin in its canonical form: lower-case scheme and host, no default port, no trailing "/".
// Nothing for anything that is not scheme://host[:port] ("null", paths, user info, blanks).
std::optional<std::string> NormalizeOrigin(std::string_view origin);

// The origins of the bridge's own pages: http://127.0.0.1:PORT, http://localhost:PORT and
// http://[::1]:PORT. `origin` must be normalized.
bool IsOwnOrigin(std::string_view origin, int port);

}  // namespace vq::bridge
