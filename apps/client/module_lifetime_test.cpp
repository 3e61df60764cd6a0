// The module's lifetime as a client lives it: load, create a control object, call a token member,
// release, unload after DllCanUnloadNow, fifty times in one process, then exit. Each case runs in
// a child process of its own so that what is checked includes the exit: status 0, no signal, no
// hang (the test's time limit catches one).
#include <gtest/gtest.h>
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv is POSIX's, not std::

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "apps/client/session_engine.h"
#include "tests/testing/fixtures.h"

namespace vq::client {
namespace {

constexpr int kCycles = 50;
constexpr const char* kOpenScModule = "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so";

// Settings for the child: everything under `dir`, no dialog, and `providerTable` if given.
void UseSettings(const testing::TempDir& dir, const std::string& providerTable) {
  const auto home = dir / "home";
  std::filesystem::create_directories(home);
  std::ofstream(dir / "config.toml")
      << "[dialog]\nmode = 'none'\n[registry]\npath = '" << (dir / "registry.db").string()
      << "'\n[token]\ndirectory = '" << (dir / "token").string()
      << "'\ninitial_pin = '4711-user'\ninitial_so_pin = '4711-officer'\n"
      << providerTable;
  ::setenv("VQ_TOVRIN_CONFIG", (dir / "config.toml").c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::unsetenv("SOFTHSM2_CONF");
}

// The cycles; exits 0 when every call answered as `expectSerial` says, 1 otherwise.
[[noreturn]] void Cycles(bool expectSerial) {
  for (int i = 0; i < kCycles; ++i) {
    std::string error;
    auto engine = SessionEngine::Open(&error);
    if (!engine) {
      std::fprintf(stderr, "cycle %d: %s\n", i, error.c_str());
      std::exit(1);
    }
    nlohmann::json answer =
        engine->Handle({{"member", "VQReadKeySerial"}, {"args", nlohmann::json::array()}});
    if (answer.value("hresult", -1) < 0 || answer["value"].is_string() != expectSerial) {
      std::fprintf(stderr, "cycle %d: %s\n", i, answer.dump().c_str());
      std::exit(1);
    }
    // The engine goes: the object is released and the module unloaded (DllCanUnloadNow S_OK).
  }
  std::exit(0);
}

TEST(ModuleLifetime, FiftyCyclesOnTheSoftTokenThenACleanExit) {
  testing::TempDir dir;
  EXPECT_EXIT(
      {
        UseSettings(dir, "");
        Cycles(/*expectSerial=*/true);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ModuleLifetime, FiftyCyclesOnOpenScWithoutAReaderThenACleanExit) {
  if (!std::filesystem::exists(kOpenScModule)) GTEST_SKIP() << "OpenSC's module is not installed";
  testing::TempDir dir;
  EXPECT_EXIT(
      {
        UseSettings(dir, std::string("[providers.\"BELMOR VELNARD CSP1.0.0\"]\nmodule = '") +
                             kOpenScModule + "'\n");
        // No reader: OpenSC offers no token, so the member answers with no serial.
        Cycles(/*expectSerial=*/false);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vq::client
