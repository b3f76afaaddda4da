// Which flags the command line gives, and the value chosen for each.
#pragma once

namespace tessik {

// The choice that keeps the first frame's value: 2 for a one-bit flag, 4 for
// emphasis. A kept flag still counts as given, so the rewriter copies the
// first frame's value into every frame.
inline constexpr int KEEP_BIT = 2;
inline constexpr int KEEP_EMPHASIS = 4;

struct flag_options {
  bool private_given = false;
  bool copyright_given = false;
  bool original_given = false;
  bool emphasis_given = false;
  int private_choice = 0;
  int copyright_choice = 0;
  int original_choice = 0;
  int emphasis_choice = 0;
};

}  // namespace tessik
