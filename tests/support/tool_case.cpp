// SPDX-License-Identifier: MIT
#include "support/tool_case.hpp"

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace tessik::test {

std::string tessik_binary() { return TESSIK_BINARY; }

void check_tool_case(const tool_case& c) {
  SCOPED_TRACE(c.name);
  temp_dir dir;
  write_file(dir.file("in.mp3"), c.file);
  std::vector<std::string> argv{tessik_binary()};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const process_result r = run_process(argv, dir.path());
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, seen_status(c.status));
  EXPECT_TRUE(read_file(dir.file("in.mp3")) == c.after.value_or(c.file)) << "the file's bytes differ";
}

std::string flag_report(const std::string& private_text, const std::string& copyright,
                        const std::string& original, const std::string& emphasis) {
  return "\nFlag Report:\nPrivate     = " + private_text + "\nCopyrighted = " + copyright +
         "\nOriginal    = " + original + "\nEmphasis    = " + emphasis + "\n";
}

}  // namespace tessik::test
