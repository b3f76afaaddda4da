#include "flags/flag_report.hpp"

#include "common/texts.hpp"

namespace tessik {

void print_flag_report(header_word word, console& con) {
  con.out(texts::REPORT_TITLE);
  con.out(texts::REPORT_PRIVATE[field_value(word, PRIVATE_MASK)]);
  con.out(texts::REPORT_COPYRIGHT[field_value(word, COPYRIGHT_MASK)]);
  con.out(texts::REPORT_ORIGINAL[field_value(word, ORIGINAL_MASK)]);
  con.out(texts::REPORT_EMPHASIS[field_value(word, EMPHASIS_MASK)]);
}

}  // namespace tessik
