// SPDX-License-Identifier: MIT
// The tests' own account of MPEG audio frames and of the LAME/Info tag,
// written from ISO/IEC 11172-3, ISO/IEC 13818-3 and the tag's published
// layout, apart from the code under test: nothing here includes or calls
// anything in src/, so that a test that checks the program by it checks
// something. Plain and slow on purpose: bit by bit, table by table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessik::test::reference {

using byte_view = std::span<const std::uint8_t>;

// The fields of a frame header, by the four bytes as they stand in a file.
struct header_fields {
  int version;    // the code: 3 MPEG-1, 2 MPEG-2, 0 MPEG 2.5, 1 reserved
  int layer;      // 1, 2 or 3; 0 for the reserved layer code
  bool crc_word;  // the protection bit is clear: a CRC word follows the header
  int bitrate_index;
  int sampling_index;
  bool padding;
  int private_bit;
  int mode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  int mode_extension;
  int copyright;
  int original;
  int emphasis;
};

// Frame sync: byte 0 and the three high bits of byte 1 all set. Needs 2 bytes.
bool has_sync(byte_view header);
// Needs 4 bytes.
header_fields fields_of(byte_view header);
// 16 x private + 8 x copyright + 4 x original + emphasis.
int flag_code(const header_fields& h);

// Bytes from this header's first byte to the next one's, from the 4 header
// bytes; nothing for the free format (bitrate index 0), bitrate index 15,
// sampling-rate index 3, and the reserved layer of MPEG-1 and MPEG-2. The
// reserved version code is measured as MPEG 2.5, whose every layer code is
// measured as its Layer III.
std::optional<std::size_t> frame_length(byte_view header);

// The samples of each channel that a frame holds: 384 for Layer I, 1152 for
// Layer II and for Layer III of MPEG-1, 576 for Layer III of MPEG-2 and for
// MPEG 2.5, whose every layer code is measured as its Layer III.
int samples_per_frame(const header_fields& h);
// Hz; nothing for sampling-rate index 3.
std::optional<int> sampling_rate_hz(const header_fields& h);
// kbit/s; nothing where frame_length gives nothing.
std::optional<int> bitrate_kbps(byte_view header);

// The offsets of the frames from first on, as far as each header lies in
// the file, has frame sync and a length.
std::vector<std::size_t> frame_offsets(byte_view file, std::size_t first);

// The frame at offset at, cut to its length and to the end of the file; its
// header alone when it has no length.
byte_view frame_at(byte_view file, std::size_t at);

// CRC-16, polynomial 0x8005, most significant bit first, from init.
std::uint16_t crc16_msb_first(std::uint16_t init, byte_view data);

// The frame CRC: CRC-16 as above from 0xFFFF over header bytes 2 and 3, then
// protected_bits bits from the byte after the CRC word on. The frame starts
// at its header and holds all those bits.
std::uint16_t frame_crc(byte_view frame, std::size_t protected_bits);

// How many bits after the CRC word the frame CRC covers: the Layer III side
// information, the Layer I bit allocation, or the Layer II bit allocation
// and its scale-factor selection bits, which this reads. Nothing where the
// layer has no such layout (MPEG 2.5 Layers I and II, the reserved version
// and layer), for Layer II where the bitrate is not given (the free format)
// or not allowed for the mode, so that no allocation table is chosen, and
// where the bits run past the frame as given.
std::optional<std::size_t> protected_bits(byte_view frame);

// The CRC word of a protected frame, high byte first; needs 6 bytes.
std::uint16_t stored_crc(byte_view frame);

// Whether a protected frame's CRC word is the CRC of what it covers; nothing
// for an unprotected frame or one whose covered bits are unknown.
std::optional<bool> frame_crc_matches(byte_view frame);

// CRC-16/ARC: polynomial 0x8005, each byte taken low bit first, from 0, the
// result reflected.
std::uint16_t crc16_arc(byte_view data);

// The Xing or Info tag of a Layer III stream's first frame, and the 36-byte
// encoder extension after it. Offsets count from the frame's first byte.
struct info_tag {
  static constexpr std::size_t EXTENSION_LENGTH = 36;
  std::size_t at;         // "Xing" or "Info"
  std::uint32_t flags;    // which of frame count, byte count, table of contents and quality follow
  std::size_t extension;  // the encoder extension, opened by the encoder's name
  std::uint32_t music_length;
  std::uint16_t music_crc;
  std::uint16_t tag_crc;
  std::size_t music_length_at() const { return extension + 28; }
  std::size_t music_crc_at() const { return extension + 32; }
  std::size_t tag_crc_at() const { return extension + 34; }
  std::size_t end() const { return extension + EXTENSION_LENGTH; }
};

// The tag in a frame given from its header on (see frame_at): "Xing" or
// "Info" right after the side information, which is counted from the end of
// the header whether or not a CRC word follows it (a CRC word does not move
// the tag); its flags, the optional fields, then the extension, all inside
// the frame, the extension opened by four printable characters of the
// encoder's name ("LAME3.100", "Lavc59.37").
std::optional<info_tag> find_info_tag(byte_view frame);

// Whether a Layer III frame holds "Xing" or "Info" right after its side
// information, with room for its flags: the tag's opening, with or without
// the encoder extension.
bool holds_xing_id(byte_view frame);

// A file joined of parts one after another (cat a.mp3 b.mp3), each opened
// by its own tag: the offsets of the frames of the chain from first on
// (frame_offsets) that hold an Info tag, the first frame's included.
std::vector<std::size_t> info_tag_frames(byte_view file, std::size_t first);

// The tag CRC: CRC-16/ARC of the frame's bytes from its header up to the tag CRC.
bool tag_crc_verifies(byte_view frame, const info_tag& tag);

// The music CRC computed afresh: CRC-16/ARC of the bytes after the first
// frame (at first) up to the music length, which counts from the first
// frame's first byte. Nothing when that span ends past the file or before
// the frame's end.
std::optional<std::uint16_t> music_crc(byte_view file, std::size_t first, const info_tag& tag);

// The frame at first carries an Info tag whose tag CRC and music CRC both
// verify: the first frame's, or a later part's of a joined file.
bool info_tag_verifies(byte_view file, std::size_t first);

}  // namespace tessik::test::reference
