// SPDX-License-Identifier: MIT
// What the core finds, in the C API's structs.
#pragma once

#include "locate/findings.hpp"
#include "scan/scan.hpp"
#include "tessik/tessik.h"

namespace tessik {

tessik_scan_result scan_result_of(const scan_findings& s);
// A failed scan's result: every field but size 0, first_frame and first_differing -1.
tessik_scan_result empty_scan_result();
void fill_first_frame(tessik_first_frame& info, const findings& found);

}  // namespace tessik
