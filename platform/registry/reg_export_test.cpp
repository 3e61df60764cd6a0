/*
 * Compares exports with the exact text expected, using a registry database in a temporary
 * directory. Each test gets its own fixture, whose settings override names the database file, so
 * no keys carry over and whole exports can be compared. The tests build keys through Key, then
 * call ExportText and check layout, recoding, wrapping and the status for unknown paths.
 */
#include "platform/registry/reg_export.h"

#include <gtest/gtest.h>

#include "platform/settings/settings.h"
#include "tests/testing/fixtures.h"

namespace vq::registry {
namespace {

class RegExportTest : public ::testing::Test {
 protected:
  // The order matters: toml is built from dir and config from toml, and on destruction the
  // override ends before the directory does.
  testing::TempDir dir;
  std::string toml = "[registry]\npath = \"" + (dir / "registry.db").string() + "\"\n";
  settings::ScopedOverride config{toml};
};

TEST_F(RegExportTest, WritesTheEditorsTextForASubtree) {
  auto cls = Key::Create(HKEY_CLASSES_ROOT, "CLSID\\{C}");
  ASSERT_TRUE(cls);
  ASSERT_EQ(cls->SetValue("", "VQ_TovrinL Class"), Status::Ok);
  auto server = cls->CreateSubkey("InprocServer32");
  ASSERT_EQ(server->SetValue("ThreadingModel", "Apartment"), Status::Ok);
  // The default value is set after ThreadingModel on purpose: the export must still list it first,
  // as @=.
  ASSERT_EQ(server->SetValue("", "/opt/lib/libVQ_Tovrin.so"), Status::Ok);
  ASSERT_TRUE(cls->CreateSubkey("Programmable"));
  ASSERT_EQ(cls->SetValue("Say \"hi\"", "C:\\dir\\ \"q\""), Status::Ok);
  ASSERT_TRUE(Key::Create(HKEY_CLASSES_ROOT, "Other"));

  auto text = ExportText("hkcr\\clsid");
  ASSERT_TRUE(text);
  EXPECT_EQ(text.status(), Status::Ok);
  EXPECT_EQ(*text,
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_CLASSES_ROOT\\CLSID]\n"
            "\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{C}]\n"
            "@=\"VQ_TovrinL Class\"\n"
            "\"Say \\\"hi\\\"\"=\"C:\\\\dir\\\\ \\\"q\\\"\"\n"
            "\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{C}\\InprocServer32]\n"
            "@=\"/opt/lib/libVQ_Tovrin.so\"\n"
            "\"ThreadingModel\"=\"Apartment\"\n"
            "\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{C}\\Programmable]\n"
            "\n");
}

TEST_F(RegExportTest, WholeRegistryHasEveryHive) {
  auto text = ExportText("");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CLASSES_ROOT]\n\n"
            "[HKEY_CURRENT_USER]\n\n"
            "[HKEY_LOCAL_MACHINE]\n\n");
}

TEST_F(RegExportTest, RecodesLocalTextAndShowsZeroBytesAsHex) {
  // The codepage line goes before the [registry] table, since in TOML a key after that header
  // would belong to the table.
  settings::ScopedOverride gbk("codepage = \"GBK\"\n" + toml);
  auto k = Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\VQTEMPKEY\\\xD5\xC5\xC8\xFD");  // 张三
  ASSERT_TRUE(k);
  ASSERT_EQ(k->SetValue("SEAL", "\xD3\xA1"), Status::Ok);  // 印
  // The explicit length keeps the zero byte, at which the literal alone would be cut.
  ASSERT_EQ(k->SetValue("Z", std::string("a\0b", 3)), Status::Ok);
  auto text = ExportText("HKEY_LOCAL_MACHINE\\SOFTWARE\\VQTEMPKEY\\\xD5\xC5\xC8\xFD");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VQTEMPKEY\\张三]\n"
            "\"SEAL\"=\"印\"\n"
            "\"Z\"=hex(1):61,00,00,00,62,00,00,00\n\n");
}

TEST_F(RegExportTest, LongHexDataWrapsAsTheEditorWrapsIt) {
  auto k = Key::Create(HKEY_LOCAL_MACHINE, "K");
  // The prefix takes 11 characters and 40 bytes take 119, so the value cannot fit on one line; it
  // breaks after 22 bytes.
  ASSERT_EQ(k->SetValue("B", std::string(40, '\x01'), 3), Status::Ok);
  auto text = ExportText("HKLM\\K");
  ASSERT_TRUE(text);
  const std::string body = text->substr(text->find("\"B\""));
  std::size_t start = 0;
  int lines = 0;
  while (start < body.size() && body[start] != '\n') {
    std::size_t end = body.find('\n', start);
    std::string line = body.substr(start, end - start);
    EXPECT_LE(line.size(), 80u) << line;
    ++lines;
    start = end + 1;
    if (line.back() != '\\') break;
    EXPECT_EQ(body.substr(start, 2), "  ");
  }
  EXPECT_GT(lines, 1);
  EXPECT_EQ(body.substr(0, 20), "\"B\"=hex(3):01,01,01,");
}

TEST_F(RegExportTest, AMissingKeyOrHiveIsNotFound) {
  // The first path has a valid hive but no such key; the other two fail earlier, because their
  // first part is no hive name that HiveFromName knows.
  for (const char* path : {"HKEY_LOCAL_MACHINE\\SOFTWARE\\None", "HKEY_USERS", "CLSID"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ExportText(path).status(), Status::NotFound);
  }
}

}  // namespace
}  // namespace vq::registry
