// SPDX-License-Identifier: MIT
// tessik-scan --json: one JSON object a line for each file (JSON Lines),
// with its keys always in the same order.
#pragma once

#include <string>
#include <string_view>

#include "scan_cli/outcome.hpp"

namespace tessik {

std::string json_line(const file_outcome& outcome);

// A JSON string of the bytes: UTF-8 as it is, control characters, quotes
// and backslashes escaped, and each byte that is no part of a UTF-8
// character as \udcXX, as Python's surrogateescape reads it back.
void append_json_string(std::string& out, std::string_view bytes);

}  // namespace tessik
