// SPDX-License-Identifier: MIT
#include "flags/flag_report.hpp"

#include "flags/flag_fields.hpp"
#include "flags/flag_lines.hpp"

namespace tessik {

void print_flag_report(header_word word, console& con) {
  con.out(texts::REPORT_TITLE);
  for (const flag_field& field : FLAG_FIELDS) {
    // The field's number indexes report_values unchecked, so a two-bit field needs four entries
    // there, for 0 to 3.
    print_line(con, field.report_label, field.report_values[field_value(word, field.mask)]);
  }
}

}  // namespace tessik
