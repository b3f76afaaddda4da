// SPDX-License-Identifier: MIT
// What the frame CRC covers, against the tests' reference and the CRCs that
// real encoders stored in every frame of the fixtures.
#include "mpeg/protected_bits.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/files.hpp"
#include "support/reference.hpp"

namespace tessik::test {
namespace {

// Checks the number of bits that the frame CRC covers from three sides: frames of real encoders, a
// sweep over all headers with frame sync, and short tables of literal counts and refusals. Only
// the first test also computes a CRC and compares it with the stored one, which ties the count to
// something outside the test code. The helper reads four bytes with no bounds check, so its offset
// must lie at least four bytes before the end of the file.
header_word word_at(const bytes& f, std::size_t at) {
  return header_word_from_bytes({f[at], f[at + 1], f[at + 2], f[at + 3]});
}

TEST(ProtectedBits, EveryStoredCrcOfRealEncodersMatches) {
  for (const char* name :
       {"lame_crc.mp3", "crc_lame_mpeg1_mono.mp3", "crc_lame_mpeg2_joint.mp3", "crc_lame_mpeg2_mono.mp3",
        "crc_lame_mpeg25_joint.mp3", "crc_lame_mpeg25_mono.mp3", "crc_twolame_44k_stereo_192.mp2",
        "crc_twolame_44k_joint_64.mp2", "crc_twolame_48k_mono_64.mp2", "crc_twolame_48k_joint_384.mp2",
        "crc_twolame_32k_stereo_64.mp2", "crc_twolame_22k_joint_64.mp2"}) {
    SCOPED_TRACE(name);
    const bytes f = read_file(fixture(name));
    const std::vector<std::size_t> frames = reference::frame_offsets(f, 0);
    // Without this a fixture that yields no frames would pass with nothing checked.
    ASSERT_GT(frames.size(), 5u);
    for (const std::size_t at : frames) {
      const reference::byte_view frame = reference::frame_at(f, at);
      ASSERT_TRUE(has_crc(word_at(f, at))) << "at " << at;
      // The header takes 4 bytes and the CRC word 2, so the covered data after them starts at byte
      // 6. The has_crc assertion above has to come first: without a CRC word that offset would be
      // wrong.
      const auto bits = crc_protected_bits(header_view::of(word_at(f, at)), &frame[6], frame.size() - 6);
      ASSERT_TRUE(bits.has_value()) << "at " << at;
      EXPECT_EQ(*bits, reference::protected_bits(frame)) << "at " << at;
      EXPECT_EQ(reference::frame_crc(frame, *bits), reference::stored_crc(frame)) << "at " << at;
    }
  }
}

// Every header, with allocations of no bits, all bits, and random bits, and
// any number of bytes after the CRC word up to the most a count needs: the
// count is the reference's wherever the reference knows one.
TEST(ProtectedBits, EveryHeaderAgreesWithTheReference) {
  // The fixed seed gives the same patterns on every run, so a failure can be repeated.
  std::mt19937 random(23);
  bytes patterns[4];
  for (bytes& p : patterns) p.resize(MAX_PROTECTED_BYTES);
  std::fill(patterns[1].begin(), patterns[1].end(), 0xFF);
  for (bytes* p : {&patterns[2], &patterns[3]}) {
    for (auto& b : *p) b = static_cast<std::uint8_t>(random());
  }
  int known = 0;
  for (std::uint32_t b1 = 0xE0; b1 <= 0xFF; ++b1) {
    for (std::uint32_t low = 0; low < 0x10000; ++low) {
      const auto b2 = static_cast<std::uint8_t>(low >> 8), b3 = static_cast<std::uint8_t>(low);
      const bytes& after_crc = patterns[(b2 ^ b3) & 3];
      // The remainder is at most MAX_PROTECTED_BYTES, the size of each pattern, so the insert
      // below stays inside it. Varying the count with the header also exercises frames cut short.
      const std::size_t available = (low * 7) % (MAX_PROTECTED_BYTES + 1);
      bytes frame = {0xFF, static_cast<std::uint8_t>(b1), b2, b3, 0, 0};
      frame.insert(frame.end(), after_crc.begin(), after_crc.begin() + static_cast<std::ptrdiff_t>(available));
      const auto expected = reference::protected_bits(frame);
      // Where the reference has no count, nothing is compared; the next test covers such headers
      // by name.
      if (!expected) continue;
      ++known;
      const header_view h = header_view::of(header_word_from_bytes({0xFF, static_cast<std::uint8_t>(b1), b2, b3}));
      ASSERT_EQ(crc_protected_bits(h, after_crc.data(), available), expected)
          << std::hex << b1 << ' ' << int{b2} << ' ' << int{b3} << std::dec << ", " << available << " bytes";
    }
  }
  // Guards the skip above: a reference that gave no counts would otherwise let the sweep pass
  // without comparing anything.
  EXPECT_GT(known, 100000);
}

TEST(ProtectedBits, UnknownWhereTheLayoutIsNot) {
  const std::uint8_t allocations[MAX_PROTECTED_BYTES] = {0xFF, 0xFF, 0xFF, 0xFF};
  struct unknown_case {
    header_bytes header;
    std::size_t available;
    const char* what;
  };
  // The first five cases offer 48 bytes, so the header itself has to be the reason for the
  // refusal. The two with 31 are one byte short of the 256 / 8 = 32 that the same kinds of header
  // need in the table further down.
  const unknown_case cases[] = {
      {{0xFF, 0xE4, 0x80, 0x00}, 48, "MPEG 2.5 Layer II"},
      {{0xFF, 0xE6, 0x80, 0x00}, 48, "MPEG 2.5 Layer I"},
      {{0xFF, 0xEA, 0x80, 0x00}, 48, "reserved version"},
      {{0xFF, 0xF8, 0x80, 0x00}, 48, "reserved layer"},
      {{0xFF, 0xFC, 0x04, 0x00}, 48, "Layer II, free format"},
      {{0xFF, 0xFC, 0x80, 0x00}, 3, "Layer II, allocations past the frame"},
      {{0xFF, 0xFA, 0x90, 0x00}, 31, "Layer III side information past the frame"},
      {{0xFF, 0xFE, 0x90, 0x00}, 31, "Layer I allocations past the frame"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(crc_protected_bits(header_view::of(header_word_from_bytes(c.header)), allocations, c.available))
        << c.what;
  }
  struct known_case {
    header_bytes header;
    std::uint32_t bits;
    const char* what;
  };
  const known_case known[] = {
      {{0xFF, 0xFA, 0x90, 0x00}, 256, "MPEG-1 Layer III stereo"},
      {{0xFF, 0xFA, 0x90, 0xC0}, 136, "MPEG-1 Layer III mono"},
      {{0xFF, 0xF2, 0x90, 0x40}, 136, "MPEG-2 Layer III joint"},
      {{0xFF, 0xE2, 0x90, 0xC0}, 72, "MPEG 2.5 Layer III mono"},
      {{0xFF, 0xFE, 0x90, 0x00}, 256, "Layer I stereo"},
      {{0xFF, 0xFE, 0x90, 0xC0}, 128, "Layer I mono"},
      {{0xFF, 0xFE, 0x90, 0x60}, 4 * (12 * 2 + 20), "Layer I joint, bound 12"},
  };
  for (const auto& c : known) {
    EXPECT_EQ(crc_protected_bits(header_view::of(header_word_from_bytes(c.header)), allocations, 48), c.bits) << c.what;
  }
}

}  // namespace
}  // namespace tessik::test
