// Libraries loaded when first needed: the reasons given when one cannot be, and that the
// converter is not linked to the ones it loads itself.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "sources/DynamicLibrary.h"
#include "test_util.h"

namespace zxpix {
namespace {

TEST(DynamicLibrary, SaysWhyALibraryOrSymbolIsMissing) {
  try {
    DynamicLibrary missing("libzxpix-none.so.0");
    FAIL() << "loaded a library that does not exist";
  } catch (const DynamicLibraryError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("libzxpix-none.so.0 cannot be loaded: "))
        << e.what();
  }
  const DynamicLibrary z("libz.so.1");
  EXPECT_EQ(z.Function<decltype(&zlibVersion)>("zlibVersion")(), std::string(zlibVersion()));
  try {
    z.Address("no_such_function");
    FAIL() << "found a function that does not exist";
  } catch (const DynamicLibraryError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("libz.so.1 has no no_such_function: "))
        << e.what();
  }
}

TEST(DynamicLibrary, TheConverterDoesNotLinkWhatItLoads) {
  const test::RunResult r = test::Run({"/usr/bin/readelf", "--dynamic", ZXPIX_CONVERT});
  if (r.status != 0) GTEST_SKIP() << "readelf (binutils) cannot be run: " << r.err;
  ASSERT_NE(r.out.find("(NEEDED)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libarchive"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zxpix
