// vq reset as a user meets it before an uninstall: it names what it removes, asks unless told
// --yes, keeps the store with --keep-store, and leaves alone what the settings put elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/testing/vq_process.h"

namespace vq::testing {
namespace {

namespace fs = std::filesystem;

TEST(VqReset, AsksKeepsTheStoreOnRequestAndRemovesTheRest) {
  VqEnvironment env;
  const fs::path data = env.dir() / "home" / "data" / "vq_tovrin";
  auto r = env.Vq("demo");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::ofstream(data / "bridge-origins.json") << "{}\n";
  ASSERT_TRUE(fs::exists(data / "registry.db"));
  ASSERT_TRUE(fs::exists(data / "demo" / "password.txt"));

  // Nobody at a terminal to ask: nothing goes, and the command says how to go on.
  r = env.Vq("reset");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("--yes"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(data / "demo" / "password.txt"));

  r = env.Vq("reset --yes --keep-store --json");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(data / "registry.db"));
  EXPECT_FALSE(fs::exists(data / "demo"));
  EXPECT_FALSE(fs::exists(data / "bridge-origins.json"));

  r = env.Vq("reset --yes");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(fs::exists(data)) << r.output;
  r = env.Vq("reset --yes");
  EXPECT_EQ(r.exitCode, 0) << r.output;  // nothing left is no failure
}

TEST(VqReset, LeavesAStoreThatTheSettingsPutElsewhere) {
  VqEnvironment env;
  const fs::path elsewhere = env.dir() / "shared" / "registry.db";
  env.WriteSettings("[registry]\npath = \"" + elsewhere.string() + "\"\n");
  ASSERT_EQ(env.Vq("demo").exitCode, 0);
  ASSERT_TRUE(fs::exists(elsewhere));
  auto r = env.Vq("reset --yes");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_NE(r.output.find(elsewhere.string()), std::string::npos) << r.output;
}

// Whichever command makes the data folder, it is the user's alone.
TEST(VqReset, TheDataFolderIsOwnerOnlyWhicheverCommandMakesIt) {
  for (const char* first : {"demo", "store list", "token info"}) {
    SCOPED_TRACE(first);
    VqEnvironment env;
    env.Vq(first);
    const fs::path data = env.dir() / "home" / "data" / "vq_tovrin";
    ASSERT_TRUE(fs::exists(data));
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace vq::testing
