// SPDX-License-Identifier: MIT
// The fuzzer's invariants, replayed on every input it has ever broken them
// with (tests/fuzz/regressions/) and on the fixtures behind a few option
// bytes, so that the normal test run keeps them.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/harness.hpp"
#include "support/files.hpp"

namespace tessik::test {
namespace {

std::string check(const bytes& input) { return fuzz::run_and_check(input.data(), input.size()); }

TEST(FuzzRegressions, EveryKeptInputHoldsTheInvariants) {
  for (const auto& entry : std::filesystem::directory_iterator(TESSIK_FUZZ_REGRESSIONS)) {
    if (entry.path().filename() == "README") continue;
    EXPECT_EQ(check(read_file(entry.path().string())), "") << entry.path();
  }
}

TEST(FuzzRegressions, FixturesUnderEveryOptionShape) {
  const bytes prefixes[] = {{0x00, 0, 0, 0},       {0x0F, 13, 11, 0},     {0x08, 0, 0x13, 0}, {0x03, 5, 0x20, 0x09},
                            {0x0E, 8, 0xC0, 0x0E}, {0x22, 1, 0x81, 0x03}, {0x1F, 26, 4, 0},   {0x05, 2, 0xFF, 0x1D}};
  for (const auto& entry : std::filesystem::directory_iterator(TESSIK_TEST_DATA)) {
    if (entry.path().extension() == ".sh") continue;
    const bytes file = read_file(entry.path().string());
    for (const bytes& prefix : prefixes) {
      bytes input = prefix;
      input.insert(input.end(), file.begin(), file.end());
      EXPECT_EQ(check(input), "") << entry.path() << " with option byte " << int{prefix[0]};
    }
  }
}

}  // namespace
}  // namespace tessik::test
