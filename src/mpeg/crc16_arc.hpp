// SPDX-License-Identifier: MIT
// CRC-16/ARC over a long span, such as the music CRC of a whole file, at
// the speed of reading it. The same register as crc16::arc_update for any
// register, data and size; arc_update is the reference it is tested against.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessik::crc16 {

// The CRC-16/ARC register after size bytes from data, which may have any
// alignment. The fastest form this CPU has.
std::uint16_t arc_span(std::uint16_t crc, const std::uint8_t* data, std::size_t size);

// The two forms arc_span chooses between, for the tests and the benchmark.
namespace detail {
using arc_function = std::uint16_t (*)(std::uint16_t crc, const std::uint8_t* data, std::size_t size);

// Eight bytes a step by table (slicing-by-8): any CPU.
std::uint16_t arc_sliced(std::uint16_t crc, const std::uint8_t* data, std::size_t size);

// Folding by carry-less multiplication, or null where the CPU has none.
arc_function arc_folded();
}  // namespace detail

}  // namespace tessik::crc16
