// The installed files as their users meet them: install into a fresh prefix, build the C++
// example with CMake and the C example with pkg-config against that prefix alone, run both, run
// the installed vq (it finds the module beside itself), read the man page.
#include <gtest/gtest.h>

#include <vector>

#include "packaging/testing/test_shell.h"

namespace vq::testing {
namespace {

// Inside braces, so that the command's own redirections win over the one Run adds.

TEST(Install, ExamplesBuildAgainstTheInstalledFilesAndCallTheModule) {
  TempDir dir;
  const auto prefix = dir / "prefix";
  auto r = Sh(std::string(VQ_CMAKE_COMMAND) + " --install " + Q(VQ_BUILD_DIR) + " --prefix " +
              Q(prefix) + " 2>&1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto libdir = prefix / VQ_INSTALL_LIBDIR;
  for (const auto& f :
       {prefix / "bin/vq", prefix / "bin/vq-bridge", libdir / "libVQ_Tovrin.so",
        libdir / "libVQ_TovrinBstr.a", prefix / "include/vq_tovrin/vq_tovrin.hpp",
        prefix / "include/vq_tovrin/vq_tovrin.h",
        prefix / "include/vq_tovrin/control/interface/ivq_tovrinl.h",
        libdir / "pkgconfig/vq_tovrin.pc", libdir / "cmake/VQ_Tovrin/VQ_TovrinConfig.cmake",
        prefix / "share/man/man1/vq.1", prefix / "share/man/zh_CN/man1/vq.1",
        prefix / "share/doc/vq-tovrin/members.md"}) {
    SCOPED_TRACE(f.string());
    EXPECT_TRUE(std::filesystem::exists(f));
  }

  // C++: find_package(VQ_Tovrin) with nothing but the prefix.
  const std::string flags = VQ_CLIENT_FLAGS;
  r = Sh(std::string(VQ_CMAKE_COMMAND) + " -S " +
         Q(std::filesystem::path(VQ_SOURCE_DIR) / "examples/cpp_client") + " -B " + Q(dir / "cpp") +
         " -DCMAKE_PREFIX_PATH=" + Q(prefix) + " -DCMAKE_CXX_FLAGS=" + ShellQuote(flags) +
         " 2>&1 && " + VQ_CMAKE_COMMAND + " --build " + Q(dir / "cpp") + " 2>&1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = Sh(Isolated(dir) + Q(dir / "cpp/vq_version_client") + " 2>" + Q(dir / "cpp.err"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "3.2\n");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadFileBytes(dir / "cpp.err").data()),
                        ReadFileBytes(dir / "cpp.err").size()),
            "VQ_ContainerName(\"\"): hresult 1, LastResultCode -1\n");

  // C: the generated function table, with the flags pkg-config gives.
  const std::string pc = "PKG_CONFIG_PATH=" + Q(libdir / "pkgconfig") + " pkg-config ";
  r = Sh("cc -std=c11 -Wall -Werror " + flags + " " +
         Q(std::filesystem::path(VQ_SOURCE_DIR) / "examples/c_client/main.c") + " $(" + pc +
         "--cflags vq_tovrin) $(" + pc + "--libs vq_tovrin) -o " + Q(dir / "c_client") + " 2>&1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = Sh(pc + "--variable=module vq_tovrin");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::filesystem::path module = r.output.substr(0, r.output.find('\n'));
  EXPECT_TRUE(std::filesystem::equivalent(module, libdir / "libVQ_Tovrin.so")) << module;
  r = Sh(Isolated(dir) + Q(dir / "c_client") + " " + Q(module) + " 2>/dev/null");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "3.2\n");

  // The installed vq finds the installed module beside itself.
  r = Sh(Isolated(dir) + Q(prefix / "bin/vq") + " call VQGetVersion");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\"value\":\"3.2\""), std::string::npos) << r.output;

  // The man pages are made from the command tree: they have every friendly command, say what each
  // user keeps and how to remove it, and groff reads them without a warning (the Chinese one
  // breaks its lines after punctuation, having no spaces to break at).
  const struct {
    const char* page;
    std::vector<const char*> needles;
    const char* groffWarnings;
  } pages[] = {
      {"share/man/man1/vq.1",
       {".SH NAME", ".SS \"vq sign\"", ".SS \"vq store import\"", ".SS \"vq token seal write\"",
        ".SS \"vq verify\"", ".SS \"vq demo\"", R"(\-\-password\-file)", ".SH \"EXIT STATUS\"",
        ".I registry.db", R"(\fBvq reset \-\-yes\fR first)", "apt purge vq\\-tovrin"},
       "-ww"},
      {"share/man/zh_CN/man1/vq.1",
       {".SH 名称", "\"用户命令\"", ".SS \"vq sign\"", ".SS \"vq demo\"", ".SH 退出状态",
        "使用 PFX 文件 FILE 签名", ".I registry.db", "apt purge vq\\-tovrin",
        R"(\fBvq reset \-\-yes\fR)"},
       "-ww"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    const Bytes page = ReadFileBytes(prefix / p.page);
    const std::string text(page.begin(), page.end());
    for (const char* needle : p.needles) {
      SCOPED_TRACE(needle);
      EXPECT_NE(text.find(needle), std::string::npos);
    }
    EXPECT_EQ(text.find("manpage"), std::string::npos) << "the hidden build step is not a command";
    r = Sh(std::string("groff -man -Tutf8 -K utf8 ") + p.groffWarnings + " -z " +
           Q(prefix / p.page) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "") << "groff warnings";
  }
}

}  // namespace
}  // namespace vq::testing
