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

WinePrefix& SharedWine() {
  if (!Holder()) Holder() = std::make_unique<WinePrefix>(kWineSettings);
  return *Holder();
}

void RegisterModule(WinePrefix& wine) {
  CommandResult r = wine.Wine("regsvr32 /s " + ShellQuote(WinePrefix::WindowsPath(wine.Module())));
  ASSERT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace vq::testing
