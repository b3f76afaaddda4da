// SPDX-License-Identifier: MIT
// tessik-mark --json: one JSON object a line for each file (JSON Lines),
// its keys always in the same order, then one line of the totals.
#pragma once

#include <string>

#include "mark_cli/outcome.hpp"

namespace tessik {

std::string json_line(const mark_outcome& outcome);
std::string json_summary(const mark_totals& totals);

}  // namespace tessik
