#include "tests/windows/wine_fixture.h"

#include <memory>

namespace vq::testing {
namespace {

std::unique_ptr<WinePrefix>& Holder() {
  static std::unique_ptr<WinePrefix> wine;
  return wine;
}

// Ends the prefix (and its wineserver) when the program's tests are done.
class WineEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { Holder().reset(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WineEnvironment);

}  // namespace

std::filesystem::path WindowsAlgorithmLibrary() {
  return WindowsBinaryDir() / "libcrypto-3-x64.dll";
}

WinePrefix& SharedWine() {
  if (!Holder()) {
    // The module binds the algorithm library by its full path: a bare name would be looked for
    // beside the script host.
    const std::string settings = std::string(kWineSettings) + "[alglib]\nfile = '" +
                                 WinePrefix::WindowsPath(WindowsAlgorithmLibrary()) + "'\n";
    Holder() = std::make_unique<WinePrefix>(settings);
  }
  return *Holder();
}

void RegisterModule(WinePrefix& wine) {
  CommandResult r = wine.Wine("regsvr32 /s " + ShellQuote(WinePrefix::WindowsPath(wine.Module())));
  ASSERT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace vq::testing
