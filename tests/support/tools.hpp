// SPDX-License-Identifier: MIT
// External programs that some tests run. A test whose program is missing is
// skipped, with the Debian package to install; with TESSIK_REQUIRE_ALL_TOOLS=1,
// which CI sets, it fails instead, so that CI never loses a test unseen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessik::test {

struct external_tool {
  std::string program;  // looked up on PATH
  std::string package;  // the Debian package that holds it
};

// What is missing and how to install it; empty when every program is there.
std::string missing_tools(const std::vector<external_tool>& tools);

// TESSIK_REQUIRE_ALL_TOOLS=1: a missing program is a failure.
bool all_tools_required();

}  // namespace tessik::test

// In a test body: ends the test, skipped or failed, when a program is missing.
//   TESSIK_NEEDS_TOOLS({"ffprobe", "ffmpeg"}, {"mp3val", "mp3val"});
#define TESSIK_NEEDS_TOOLS(...)                                                       \
  do {                                                                                \
    const std::string tessik_missing_ = ::tessik::test::missing_tools({__VA_ARGS__}); \
    if (!tessik_missing_.empty()) {                                                   \
      if (::tessik::test::all_tools_required()) {                                     \
        GTEST_FAIL() << tessik_missing_ << " (TESSIK_REQUIRE_ALL_TOOLS=1)";           \
      }                                                                               \
      GTEST_SKIP() << tessik_missing_;                                                \
    }                                                                                 \
  } while (false)
