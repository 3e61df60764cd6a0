// What `vq` loads to call a member: the module and the libraries that member needs, and nothing
// of what other commands need (the HTTP parser and the service manager's library belong to the
// bridge's program, NSS to the personal store, loaded when a store is first opened).
#include <gtest/gtest.h>

#include <string>

#include "tests/testing/fixtures.h"

namespace {

using vq::testing::ShellQuote;

TEST(StartUp, VqCallLoadsNeitherTheBridgesLibrariesNorNss) {
  const std::string vq = std::string(VQ_BUILD_DIR) + "/bin/vq";
  // The dynamic loader names every file it maps.
  auto r = vq::testing::Run("LD_DEBUG=files " + ShellQuote(vq) + " call VQGetVersion 2>&1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("libVQ_Tovrin.so"), std::string::npos) << r.output;
  for (const char* library :
       {"libhttp_parser", "libcpp-httplib", "libsystemd", "libnss3", "libnssutil3", "libnspr4"}) {
    SCOPED_TRACE(library);
    EXPECT_EQ(r.output.find(library), std::string::npos);
  }
  // The bridge's program has the HTTP library, for `vq bridge` to run.
  r = vq::testing::Run("ldd " + ShellQuote(std::string(VQ_BUILD_DIR) + "/bin/vq-bridge"));
  EXPECT_NE(r.output.find("libhttp_parser"), std::string::npos) << r.output;
}

}  // namespace
