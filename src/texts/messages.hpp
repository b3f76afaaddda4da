// SPDX-License-Identifier: MIT
// What the program prints for what the library finds and for how a run
// fails, line by line, each on its stream, in the order it has always
// printed them; and the exit status of each failure. The C API gives back
// the same texts and statuses.
#pragma once

#include <string>
#include <string_view>

#include "common/failure.hpp"
#include "locate/findings.hpp"
#include "texts/console.hpp"

namespace tessik {

// The exit status of a failure.
int exit_status_of(const failure& f, failure_stage stage = failure_stage::before_walk);

// What the report pass found on the way to the first frame.
void print_findings(console& con, const findings& found);

// What a failure of the named file prints, after whatever came before it.
void print_failure(console& con, std::string_view file_name, const failure& f,
                   failure_stage stage = failure_stage::before_walk);

// "<file name> : <text>\n" on standard error.
void print_file_line(console& con, std::string_view file_name, std::string_view text);

// The reason of a "<file name> : <reason>" line: the program's own text
// for the kinds the system has no errno for, else the system's text.
std::string reason_text(const failure& f);

// The system's text for an errno value.
std::string file_error_text(int error);

// A failure as one line, for a program that gives one a file: the
// program's message and the reason of its file line joined ("File open
// ERROR: No such file or directory"). A failure of the file in a walk
// opens with walk_failed, the words of the program that walks.
std::string failure_line(const failure& f, failure_stage stage, std::string_view walk_failed);

}  // namespace tessik
