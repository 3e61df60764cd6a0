/*
 * Checks loading, symbol lookup and load counts against a small probe library whose path comes
 * from a macro. The count test needs the probe unloaded when it starts, so every other test must
 * let its handle go.
 */
#include "platform/dynlib/dynlib.h"

#include <gtest/gtest.h>

#include <string>

namespace vq::dynlib {
namespace {

const std::string kProbe = VQ_DYNLIB_PROBE;
using Answer = int (*)();

TEST(DynlibTest, MissingFileGivesAnEmptyHandleAndNoSymbols) {
  for (const std::string file : {"", "libvq-no-such-library.so.9", "/nonexistent/dir/lib.so"}) {
    SCOPED_TRACE(file);
    LibraryHandle library = LoadLibrary(file);
    EXPECT_FALSE(library);
    EXPECT_EQ(GetProcAddress(library, "vq_probe_answer"), nullptr);
    EXPECT_FALSE(IsLoaded(file));
  }
}

TEST(DynlibTest, LooksUpExportedNamesOnly) {
  LibraryHandle library = LoadLibrary(kProbe);
  ASSERT_TRUE(library);
  auto answer = GetProcAddressAs<Answer>(library, "vq_probe_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(library, "vq_probe_question"), nullptr);
  EXPECT_EQ(GetProcAddress(library, nullptr), nullptr);
}

TEST(DynlibTest, BareNameIsFoundByTheLibrarySearch) {
  LibraryHandle library = LoadLibrary("libcrypto.so.3");
  ASSERT_TRUE(library);
  EXPECT_NE(GetProcAddress(library, "d2i_PKCS12"), nullptr);
}

TEST(DynlibTest, LibraryStaysUntilItsLastHandleIsFreed) {
  ASSERT_FALSE(IsLoaded(kProbe));
  LibraryHandle first = LoadLibrary(kProbe);
  LibraryHandle second = LoadLibrary(kProbe);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first.get(), second.get());  // one library, counted twice

  auto answer = GetProcAddressAs<Answer>(second, "vq_probe_answer");
  // Lowers the count from 2 to 1, so the function pointer taken earlier stays callable.
  first.reset();
  EXPECT_TRUE(IsLoaded(kProbe));
  EXPECT_EQ(answer(), 42);

  // Moving hands over the one remaining load without changing the count; the reset below brings it
  // to 0 and unloads the library.
  LibraryHandle moved = std::move(second);
  EXPECT_TRUE(IsLoaded(kProbe));
  moved.reset();
  EXPECT_FALSE(IsLoaded(kProbe));
}

}  // namespace
}  // namespace vq::dynlib
