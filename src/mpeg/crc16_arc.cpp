// SPDX-License-Identifier: MIT
// CRC-16/ARC of long spans: eight bytes a step by table on any CPU, and on
// x86-64 folding by carry-less multiplication, chosen at run time, so that
// the build needs no -m flags and runs on any x86-64.
#include "mpeg/crc16_arc.hpp"

#include <array>

#include "mpeg/crc16.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TESSIK_CRC16_FOLDING 1
#endif

namespace tessik::crc16 {
namespace detail {
namespace {

// SLICE[k][b]: the register after byte b and then k zero bytes, from 0.
constexpr auto SLICE = [] {
  std::array<std::array<std::uint16_t, 256>, 8> slice{};
  slice[0] = ARC_TABLE;
  for (std::size_t k = 1; k < slice.size(); ++k) {
    for (unsigned b = 0; b < 256; ++b) {
      const std::uint16_t before = slice[k - 1][b];
      slice[k][b] = static_cast<std::uint16_t>((before >> 8) ^ ARC_TABLE[before & 0xFFu]);
    }
  }
  return slice;
}();

}  // namespace

// 2.8 GB/s against 0.44 byte at a time (bench/crc_speed.cpp); sixteen bytes
// a step measured slower, and one 64-bit load in place of the bytes too.
std::uint16_t arc_sliced(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
  for (; size >= 8; data += 8, size -= 8) {
    // The register joins the first two bytes; each byte then has the table
    // of the zero bytes that follow it in the step.
    crc = static_cast<std::uint16_t>(SLICE[7][(crc ^ data[0]) & 0xFFu] ^ SLICE[6][(crc >> 8 ^ data[1]) & 0xFFu] ^
                                     SLICE[5][data[2]] ^ SLICE[4][data[3]] ^ SLICE[3][data[4]] ^ SLICE[2][data[5]] ^
                                     SLICE[1][data[6]] ^ SLICE[0][data[7]]);
  }
  for (; size != 0; ++data, --size) crc = arc_update_byte(crc, *data);
  return crc;
}

#ifdef TESSIK_CRC16_FOLDING
namespace {

// Folding by carry-less multiplication. Loaded little-endian, a 16-byte
// block A holds its part of the message bit-reflected, the first bit in bit
// 0, as the register does. D bits ahead of a later block it weighs A(x) x^D,
// congruent mod P to A_high(x) (x^(D+64) mod P) + A_low(x) (x^D mod P): two
// 64 x 64-bit products of less than 80 bits, XORed into that block. The one
// block left at the end is congruent to all that came before it, so it has
// their CRC, and the table finishes it. A product of reflected operands comes
// out one bit low (127 bits wide), so each multiplier is x to one less.
// x^n mod P as a multiplier: bit-reflected in 64 bits, x^0 in bit 63.
constexpr std::uint64_t x_power_reflected(std::uint64_t n) {
  return static_cast<std::uint64_t>(reflect(x_power_mod(n))) << 48;
}

// The pair of multipliers that moves a block on by distance bits.
struct fold_by {
  std::uint64_t high, low;
};
constexpr fold_by fold_constants(std::uint64_t distance) {
  return {x_power_reflected(distance + 63), x_power_reflected(distance - 1)};
}
constexpr fold_by BY_BLOCK = fold_constants(128), BY_STEP = fold_constants(512);

__attribute__((target("pclmul"))) __m128i vector_of(fold_by by) {
  return _mm_set_epi64x(static_cast<long long>(by.low), static_cast<long long>(by.high));
}

__attribute__((target("pclmul"))) __m128i fold(__m128i block, __m128i constants, __m128i later) {
  const __m128i high = _mm_clmulepi64_si128(block, constants, 0x00);  // A_high: the low half, as loaded
  const __m128i low = _mm_clmulepi64_si128(block, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), later);
}

__attribute__((target("pclmul"))) __m128i load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Four blocks in flight, 64 bytes a step, as a product takes several cycles:
// 13.8 GB/s on a 64 MiB buffer, against 2.8 sliced (bench/crc_speed.cpp);
// eight in flight measured no faster. Any size; under 16 bytes, by table.
__attribute__((target("pclmul"))) std::uint16_t arc_pclmul(std::uint16_t crc, const std::uint8_t* data,
                                                           std::size_t size) {
  if (size < 16) return arc_sliced(crc, data, size);
  // The register XORed into the first two bytes, as arc_update_byte does.
  __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(crc));
  data += 16, size -= 16;
  const __m128i by_block = vector_of(BY_BLOCK);
  if (size >= 48) {
    __m128i x1 = load(data), x2 = load(data + 16), x3 = load(data + 32);
    data += 48, size -= 48;
    const __m128i by_step = vector_of(BY_STEP);
    for (; size >= 64; data += 64, size -= 64) {
      x0 = fold(x0, by_step, load(data));
      x1 = fold(x1, by_step, load(data + 16));
      x2 = fold(x2, by_step, load(data + 32));
      x3 = fold(x3, by_step, load(data + 48));
    }
    x0 = fold(fold(fold(x0, by_block, x1), by_block, x2), by_block, x3);
  }
  for (; size >= 16; data += 16, size -= 16) x0 = fold(x0, by_block, load(data));
  std::uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x0);
  return arc_sliced(arc_sliced(0, last, sizeof last), data, size);
}

}  // namespace
#endif

arc_function arc_folded() {
#ifdef TESSIK_CRC16_FOLDING
  static const bool has_pclmul = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") != 0;
  }();
  return has_pclmul ? arc_pclmul : nullptr;
#else
  return nullptr;
#endif
}

}  // namespace detail

// Folding is the faster from about 48 bytes (at 64: 22 ns against 29 sliced).
std::uint16_t arc_span(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
  static const detail::arc_function folded = detail::arc_folded();
  return folded && size >= 64 ? folded(crc, data, size) : detail::arc_sliced(crc, data, size);
}

}  // namespace tessik::crc16
