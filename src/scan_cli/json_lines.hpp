// SPDX-License-Identifier: MIT
// tessik-scan --json: one JSON object a line for each file (JSON Lines),
// with its keys always in the same order.
#pragma once

#include <string>

#include "scan_cli/outcome.hpp"

namespace tessik {

std::string json_line(const file_outcome& outcome);

}  // namespace tessik
