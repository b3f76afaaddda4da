// SPDX-License-Identifier: MIT
// What the core finds, in the C API's structs.
#pragma once

#include "common/stop_request.hpp"
#include "flags/flag_fields.hpp"
#include "locate/findings.hpp"
#include "scan/scan.hpp"
#include "tessik/tessik.h"

namespace tessik {

tessik_scan_result scan_result_of(const scan_findings& s);
// A failed scan's result: every field but size 0, first_frame and first_differing -1.
tessik_scan_result empty_scan_result();
void fill_first_frame(tessik_first_frame& info, const findings& found);
tessik_flags flags_of(header_word w);

// The choices of the four fields as a request or an edit asks them
// (private, copyright, original, emphasis: TESSIK_LEAVE, TESSIK_KEEP or a
// value); false when a value is none that its field takes, or no field is
// given at all.
bool choices_of(const int (&asked)[4], flag_options& options);

// The caller's should_stop of a request or options struct, as the core
// asks it; the struct must outlive the request.
template <class Given>
stop_request stop_of(const Given& given) {
  if (given.should_stop == nullptr) return {};
  return {[](void* context) {
            const auto* g = static_cast<const Given*>(context);
            return g->should_stop(g->context) != 0;
          },
          const_cast<Given*>(&given)};
}

}  // namespace tessik
