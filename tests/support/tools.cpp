// SPDX-License-Identifier: MIT
#include "support/tools.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "support/process.hpp"

namespace tessik::test {

// Programs are listed as given, packages once each in order of first need: with ffprobe and ffmpeg
// both missing from package ffmpeg, the text is "missing ffprobe, ffmpeg: apt-get install ffmpeg".
std::string missing_tools(const std::vector<external_tool>& tools) {
  std::string programs;
  std::vector<std::string> packages;
  for (const external_tool& tool : tools) {
    if (program_exists(tool.program)) continue;
    programs += (programs.empty() ? "" : ", ") + tool.program;
    if (std::find(packages.begin(), packages.end(), tool.package) == packages.end()) packages.push_back(tool.package);
  }
  if (programs.empty()) return "";
  std::string text = "missing " + programs + ": apt-get install";
  for (const std::string& package : packages) text += " " + package;
  return text;
}

bool all_tools_required() {
  const char* value = std::getenv("TESSIK_REQUIRE_ALL_TOOLS");
  // The null test must come first, as a string_view cannot be built from a null pointer. Values
  // such as "true" count as unset.
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace tessik::test
