// Keeps the checksums that cover frame headers in step with the flags that
// the frame walk stamps into them, so that an edited file stays valid:
//
// - the CRC word of a protected frame, which covers header bytes 2 and 3;
// - the LAME/Info tag of the first frame: its tag CRC over the frame's first
//   bytes, header included, and its music CRC over the frames after it.
//
// Both kinds are affine, so each is updated from the change alone and no
// audio is read: a CRC that matched before the edit matches after it, and
// one that did not stays exactly as wrong. The Info tag is touched only
// when its tag CRC matched before the edit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "io/file_stream.hpp"
#include "mpeg/header_word.hpp"
#include "mpeg/protected_bits.hpp"

namespace tessik {

class checksum_keeper {
 public:
  // With the stream at the first frame, before the edited header is
  // written there: reads the header and the Info tag, if any, and gives back
  // the header as it stands in the file. The stream is left where it was.
  header_word begin(file_stream& stream, header_word edited);

  // After `after` was written over `before` at `frame` (length bytes long,
  // or negative when unknown), with the stream just after that header:
  // updates the frame's CRC word and records what changed. Leaves the stream
  // just after the header.
  void header_written(file_stream& stream, std::int64_t frame, header_word before, header_word after,
                      std::int32_t length) {
    if (before == after) return;
    const auto change = before ^ after;
    const std::uint8_t header_change[2] = {static_cast<std::uint8_t>(change >> 16),
                                           static_cast<std::uint8_t>(change >> 24)};
    note_change(frame + 2, header_change, 2);
    // Without a length the frame's bounds are unknown, and so is its CRC's reach.
    if (has_crc(after) && length >= 0) refresh_frame_crc(stream, frame, before, after, length);
  }

  // After the walk: writes the Info tag's music CRC and tag CRC where they
  // changed. The stream's position afterwards is of no use.
  void finish(file_stream& stream);

 private:
  void refresh_frame_crc(file_stream& stream, std::int64_t frame, header_word before, header_word after,
                         std::int32_t length);
  void note_change(std::int64_t offset, const std::uint8_t* change, std::size_t size);
  std::uint16_t advance_music(std::uint16_t crc, std::uint64_t count);
  std::uint16_t protected_bits_power(std::uint32_t bits);

  // The Info tag, when its tag CRC matched: a copy of the first frame's
  // bytes up to the end of the tag, with the changes applied as they come.
  bool tag_verified_ = false;
  std::int64_t first_frame_ = 0;
  std::vector<std::uint8_t> tag_bytes_;
  std::size_t music_crc_at_ = 0;         // within tag_bytes_; the tag CRC follows it
  std::int64_t music_begin_ = 0;         // the span the music CRC covers, as file offsets
  std::int64_t music_end_ = 0;
  std::uint16_t music_change_ = 0;  // zero-register CRC of the changes up to music_at_
  std::int64_t music_at_ = 0;

  // Advancing the music CRC over the distance between two changes is
  // linear in the register, so for each distance that recurs (the frame
  // lengths of the stream) it becomes two table lookups. The tables are
  // made when a distance is first met, up to a fixed number.
  struct zero_run_table {
    std::array<std::uint16_t, 256> low, high;
  };
  static constexpr std::size_t TABLED_DISTANCES = 4096;
  static constexpr std::size_t MOST_TABLES = 64;
  std::unique_ptr<std::unique_ptr<zero_run_table>[]> zero_run_tables_;
  std::size_t tables_made_ = 0;
  // x^k mod P for the bit counts that recur in a stream.
  std::array<std::uint16_t, 8 * MAX_PROTECTED_BYTES + 1> protected_powers_{};
};

}  // namespace tessik
