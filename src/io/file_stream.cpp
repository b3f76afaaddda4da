// SPDX-License-Identifier: MIT
#include "io/file_stream.hpp"

#include <utility>

namespace tessik {

// A stream begins with a copied source that owns the file; map_data may move that file into a
// mapped source, and the destructor closes whichever is held.
file_stream::file_stream(std::unique_ptr<raw_file> file, std::size_t block)
    : source_(std::in_place_type<copied_source>, kept_file(std::move(file)), block) {}

file_stream::~file_stream() { close(); }

failure file_stream::map_data(std::int64_t from, std::int64_t to, map_use use, const bus_fault_handler& faults) {
  // Unwritten changes live only in the copied window, which the switch below would destroy.
  if (!with_source([](const auto& s) { return s.may_hand_over(); })) return {};
  failure first;
  std::unique_ptr<mapped_range> mapping =
      mapped_source::map(*with_source([](auto& s) { return s.file().get(); }), from, to, use, faults, first);
  if (!mapping) return {};
  // Out of the copied source before it goes.
  kept_file file = with_source([](auto& s) { return std::move(s.file()); });
  source_.emplace<mapped_source>(std::move(file), std::move(mapping), from, to, use);
  // A failed first page still leaves the stream mapped; the file has moved, so cut_or is asked of
  // the new source.
  return first ? std::get<mapped_source>(source_).file().cut_or(first) : first;
}

}  // namespace tessik
