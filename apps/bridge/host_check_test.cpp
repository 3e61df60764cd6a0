/*
 * Feeds literal inputs to the three host and origin checks, with no server and no state shared
 * between the tests. The first two tests walk a table and name the failing row through
 * SCOPED_TRACE, and the third calls IsOwnOrigin with origins already in canonical form. The
 * bridge's port is 27460 except where a missing port has to count as 80.
 */
#include "apps/bridge/host_check.h"

#include <gtest/gtest.h>

namespace vq::bridge {
namespace {

TEST(HostCheck, OnlyLoopbackNamesWithTheBridgesPortPass) {
  struct Case {
    const char* host;
    int port;
    bool ok;
  } cases[] = {
      {"127.0.0.1:27460", 27460, true},
      {"localhost:27460", 27460, true},
      {"LocalHost:27460", 27460, true},
      {"[::1]:27460", 27460, true},
      {" 127.0.0.1:27460 ", 27460, true},
      {"127.0.0.1", 80, true},
      {"127.0.0.1", 27460, false},  // the port may be left out only for 80
      {"127.0.0.1:27461", 27460, false},
      {"evil.example:27460", 27460, false},  // DNS rebinding: the page's own name
      {"evil.example", 27460, false},
      {"127.0.0.1.evil.example:27460", 27460, false},
      {"localhost.:27460", 27460, false},
      {"127.0.0.2:27460", 27460, false},
      {"0.0.0.0:27460", 27460, false},
      {"[::ffff:127.0.0.1]:27460", 27460, false},
      {"::1:27460", 27460, false},
      {"127.0.0.1:27460x", 27460, false},
      {"127.0.0.1:", 27460, false},
      {"127.0.0.1:99999", 27460, false},
      {"", 27460, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(IsBridgeHost(c.host, c.port), c.ok);
  }
}

// Different spellings of one origin must end as the same string, since OriginPolicy compares
// origins by string equality. ":443" goes because it is the https default, while ":8443" stays.
TEST(HostCheck, OriginsAreNormalizedOrRefused) {
  struct Case {
    const char* origin;
    const char* normalized;  // nullptr: not an origin
  } cases[] = {
      {"https://Sign.Example", "https://sign.example"},
      {"https://sign.example/", "https://sign.example"},
      {"https://sign.example:443", "https://sign.example"},
      {"http://sign.example:80", "http://sign.example"},
      {"https://sign.example:8443", "https://sign.example:8443"},
      {"http://127.0.0.1:5000", "http://127.0.0.1:5000"},
      {"http://[::1]:5000", "http://[::1]:5000"},
      {"HTTPS://X.EXAMPLE", "https://x.example"},
      {"null", nullptr},
      {"", nullptr},
      {"sign.example", nullptr},
      {"https://", nullptr},
      {"https://sign.example/path", nullptr},
      {"https://user@sign.example", nullptr},
      {"https://sign.example?x", nullptr},
      {"https://sign example", nullptr},
      {"https://sign.example:port", nullptr},
      {"ht tp://sign.example", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    auto normalized = NormalizeOrigin(c.origin);
    if (c.normalized == nullptr) {
      // The message is evaluated only on failure, when the optional does hold a string, so
      // dereferencing it is valid.
      EXPECT_FALSE(normalized.has_value()) << *normalized;
    } else {
      ASSERT_TRUE(normalized.has_value());
      EXPECT_EQ(*normalized, c.normalized);
    }
  }
}

// Scheme and port both count: https on the right port is refused.
TEST(HostCheck, OwnOriginsAreTheLoopbackPagesOfTheBridgesPort) {
  EXPECT_TRUE(IsOwnOrigin("http://127.0.0.1:27460", 27460));
  EXPECT_TRUE(IsOwnOrigin("http://localhost:27460", 27460));
  EXPECT_TRUE(IsOwnOrigin("http://[::1]:27460", 27460));
  EXPECT_TRUE(IsOwnOrigin("http://localhost", 80));
  EXPECT_FALSE(IsOwnOrigin("https://127.0.0.1:27460", 27460));
  EXPECT_FALSE(IsOwnOrigin("http://127.0.0.1:27461", 27460));
  EXPECT_FALSE(IsOwnOrigin("http://127.0.0.1", 27460));
}

}  // namespace
}  // namespace vq::bridge
