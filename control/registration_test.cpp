/*
 * Runs registration and unregistration against a throwaway registry and compares the exported text
 * of the whole HKEY_CLASSES_ROOT tree with a literal, so a key too many fails as surely as one
 * missing. The cases cover a first and a repeated registration, the replacement of an older class
 * key with its neighbour kept, and failures that must leave nothing behind.
 */
#include "control/registration.h"

#include <gtest/gtest.h>

#include "control/interface/guids.h"
#include "platform/automation/com_types.h"
#include "platform/registry/reg_export.h"
#include "platform/registry/registry.h"
#include "platform/settings/settings.h"
#include "tests/testing/fixtures.h"

namespace vq::control {
namespace {

// Gives each test its own registry file in a temporary directory. googletest builds a new fixture
// object per test, so nothing carries over.
class RegistrationTest : public ::testing::Test {
 protected:
  // Must stay above `config`: members are built in declared order, and the path below needs the
  // directory.
  testing::TempDir dir;
  settings::ScopedOverride config{"[registry]\npath = \"" + (dir / "registry.db").string() +
                                  "\"\n"};
  // A missing export becomes "(none)", which equals no expected text, so the comparison fails.
  std::string Export() { return registry::ExportText("HKEY_CLASSES_ROOT").value_or("(none)"); }
};

// Builds the full export for one module path. Keys come in sorted order, including parents without
// a value, such as "Implemented Categories" and "409". `dir` is passed apart from `module`, so
// HELPDIR is checked against a literal. The linux64 key fits a build with 8-byte pointers.
std::string Expected(const std::string& module, const std::string& dir) {
  const std::string c = kClsidText, l = kLibidText, i = kIidText;
  const std::string m = "{00020424-0000-0000-C000-000000000046}";
  return "Windows Registry Editor Version 5.00\n\n"
         "[HKEY_CLASSES_ROOT]\n\n"
         "[HKEY_CLASSES_ROOT\\CLSID]\n\n"
         "[HKEY_CLASSES_ROOT\\CLSID\\" +
         c +
         "]\n@=\"VQ_TovrinL Class\"\n\n"
         "[HKEY_CLASSES_ROOT\\CLSID\\" +
         c +
         "\\Implemented Categories]\n\n"
         "[HKEY_CLASSES_ROOT\\CLSID\\" +
         c +
         "\\Implemented Categories\\"
         "{7DD95801-9882-11CF-9FA9-00AA006C42C4}]\n\n"
         "[HKEY_CLASSES_ROOT\\CLSID\\" +
         c +
         "\\Implemented Categories\\"
         "{7DD95802-9882-11CF-9FA9-00AA006C42C4}]\n\n"
         "[HKEY_CLASSES_ROOT\\CLSID\\" +
         c + "\\InprocServer32]\n@=\"" + module +
         "\"\n\"ThreadingModel\"=\"Apartment\"\n\n"
         "[HKEY_CLASSES_ROOT\\CLSID\\" +
         c +
         "\\ProgID]\n@=\"VQ_Tovrin.VQ_TovrinL.1\"\n\n"
         "[HKEY_CLASSES_ROOT\\CLSID\\" +
         c +
         "\\Programmable]\n\n"
         "[HKEY_CLASSES_ROOT\\CLSID\\" +
         c + "\\TypeLib]\n@=\"" + l +
         "\"\n\n"
         "[HKEY_CLASSES_ROOT\\CLSID\\" +
         c +
         "\\VersionIndependentProgID]\n"
         "@=\"VQ_Tovrin.VQ_TovrinL\"\n\n"
         "[HKEY_CLASSES_ROOT\\Interface]\n\n"
         "[HKEY_CLASSES_ROOT\\Interface\\" +
         i +
         "]\n@=\"IVQ_TovrinL\"\n\n"
         "[HKEY_CLASSES_ROOT\\Interface\\" +
         i + "\\ProxyStubClsid]\n@=\"" + m +
         "\"\n\n"
         "[HKEY_CLASSES_ROOT\\Interface\\" +
         i + "\\ProxyStubClsid32]\n@=\"" + m +
         "\"\n\n"
         "[HKEY_CLASSES_ROOT\\Interface\\" +
         i + "\\TypeLib]\n@=\"" + l +
         "\"\n\"Version\"=\"1.0\"\n\n"
         "[HKEY_CLASSES_ROOT\\TypeLib]\n\n"
         "[HKEY_CLASSES_ROOT\\TypeLib\\" +
         l +
         "]\n\n"
         "[HKEY_CLASSES_ROOT\\TypeLib\\" +
         l +
         "\\1.0]\n@=\"VQ_Tovrin 1.0 Type Library\"\n\n"
         "[HKEY_CLASSES_ROOT\\TypeLib\\" +
         l +
         "\\1.0\\409]\n\n"
         "[HKEY_CLASSES_ROOT\\TypeLib\\" +
         l + "\\1.0\\409\\linux64]\n@=\"" + module +
         "\"\n\n"
         "[HKEY_CLASSES_ROOT\\TypeLib\\" +
         l +
         "\\1.0\\FLAGS]\n@=\"0\"\n\n"
         "[HKEY_CLASSES_ROOT\\TypeLib\\" +
         l + "\\1.0\\HELPDIR]\n@=\"" + dir +
         "\"\n\n"
         "[HKEY_CLASSES_ROOT\\VQ_Tovrin.VQ_TovrinL]\n@=\"VQ_TovrinL Class\"\n\n"
         "[HKEY_CLASSES_ROOT\\VQ_Tovrin.VQ_TovrinL\\CLSID]\n@=\"" +
         c +
         "\"\n\n"
         "[HKEY_CLASSES_ROOT\\VQ_Tovrin.VQ_TovrinL\\CurVer]\n@=\"VQ_Tovrin.VQ_TovrinL.1\"\n\n"
         "[HKEY_CLASSES_ROOT\\VQ_Tovrin.VQ_TovrinL.1]\n@=\"VQ_TovrinL Class\"\n\n"
         "[HKEY_CLASSES_ROOT\\VQ_Tovrin.VQ_TovrinL.1\\CLSID]\n@=\"" +
         c + "\"\n\n";
}

TEST_F(RegistrationTest, WritesTheClassCategoriesAndTypeLibrary) {
  // The path has a space and an apostrophe, and both must come out unchanged in the module path
  // and the help directory.
  ASSERT_EQ(RegisterServer("/opt/vq it's/lib/libVQ_Tovrin.so"), S_OK);
  EXPECT_EQ(Export(), Expected("/opt/vq it's/lib/libVQ_Tovrin.so", "/opt/vq it's/lib/"));
  // Registering again gives the same registry.
  ASSERT_EQ(RegisterServer("/opt/vq it's/lib/libVQ_Tovrin.so"), S_OK);
  EXPECT_EQ(Export(), Expected("/opt/vq it's/lib/libVQ_Tovrin.so", "/opt/vq it's/lib/"));
}

TEST_F(RegistrationTest, AnOlderClassKeyIsReplacedWholeOthersAreKept) {
  // Registration never writes LocalServer32, so only removal of the whole class key can make it
  // disappear.
  auto stale = registry::Key::Create(registry::HKEY_CLASSES_ROOT,
                                     std::string("CLSID\\") + kClsidText + "\\LocalServer32");
  ASSERT_TRUE(stale);
  // A neighbour under CLSID; its survival in the export after unregistration shows that only the
  // control's own class key is removed.
  auto other = registry::Key::Create(registry::HKEY_CLASSES_ROOT, "CLSID\\{OTHER}");
  ASSERT_EQ(other->SetValue("", "Another class"), registry::Status::Ok);
  ASSERT_EQ(RegisterServer("/new/libVQ_Tovrin.so"), S_OK);
  EXPECT_FALSE(registry::Key::Open(registry::HKEY_CLASSES_ROOT,
                                   std::string("CLSID\\") + kClsidText + "\\LocalServer32"));
  EXPECT_EQ(registry::Key::Open(registry::HKEY_CLASSES_ROOT, InprocServerKey())->ReadValue(""),
            "/new/libVQ_Tovrin.so");

  // The parents CLSID, Interface and TypeLib stay, while the library key goes because "1.0" was
  // its only version.
  ASSERT_EQ(UnregisterServer(), S_OK);
  EXPECT_EQ(Export(),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CLASSES_ROOT]\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID]\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{OTHER}]\n@=\"Another class\"\n\n"
            "[HKEY_CLASSES_ROOT\\Interface]\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib]\n\n");
  EXPECT_EQ(UnregisterServer(), S_OK);  // nothing left to remove is not a failure
}

TEST_F(RegistrationTest, AFailedRegistrationWritesNothing) {
  const std::string empty = "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT]\n\n";
  EXPECT_EQ(RegisterServer(""), E_FAIL);
  EXPECT_EQ(Export(), empty);
  // The type-library step fails after the class keys were written: they go too.
  auto sql = testing::Run(
      "sqlite3 " + testing::ShellQuote((dir / "registry.db").string()) +
      " \"CREATE TRIGGER no_typelib BEFORE INSERT ON reg_values WHEN "
      "CAST(new.data AS TEXT) = 'VQ_Tovrin 1.0 Type Library' BEGIN SELECT RAISE(ABORT, 'x'); "
      "END\"");
  // Without the trigger the next call would succeed, so the test stops here if sqlite3 failed. The
  // trigger aborts the insert of the type library's help text, the first value that step writes.
  ASSERT_EQ(sql.exitCode, 0) << sql.output;
  EXPECT_EQ(RegisterServer("/x/libVQ_Tovrin.so"), MakeHresult(0x8002801C));
  EXPECT_EQ(Export(), empty);
  settings::ScopedOverride unusable("[registry]\npath = \"" + (dir / "file").string() +
                                    "/registry.db\"\n");
  // With a regular file in the directory's place no database can be created there, so both calls
  // report E_FAIL; unregistration must not pass this off as nothing to remove.
  testing::WriteFileBytes(dir / "file", AsBytes("not a directory"));
  EXPECT_EQ(RegisterServer("/x/libVQ_Tovrin.so"), E_FAIL);
  EXPECT_EQ(UnregisterServer(), E_FAIL);
}

}  // namespace
}  // namespace vq::control
