// SPDX-License-Identifier: MIT
// Stores of 4 and 8 bytes as one instruction each, at any alignment. Into a
// shared mapping of a file, a store is the write: a kill between two stores
// leaves the first in the file and not the second, and a store that the
// kernel refuses (SIGBUS) leaves nothing of itself. So what must reach the
// file together, a frame's header and its CRC word, goes in one store that
// the compiler may not split into smaller ones, as it may a memcpy. The
// sanitizers do not look into the instruction, so an unaligned one passes.
#pragma once

#include <cstdint>
#include <cstring>

namespace tessik {

inline void store_4(std::uint8_t* at, const std::uint8_t* bytes) {
  std::uint32_t v;
  std::memcpy(&v, bytes, sizeof v);
#if defined(__GNUC__) && defined(__x86_64__)
  asm volatile("movl %1, %0" : "=m"(*reinterpret_cast<std::uint8_t(*)[4]>(at)) : "r"(v));
#elif defined(__GNUC__) && defined(__aarch64__)
  asm volatile("str %w1, %0" : "=m"(*reinterpret_cast<std::uint8_t(*)[4]>(at)) : "r"(v));
#else
  // Elsewhere the compiler's own 4-byte copy, one store on every target we know.
  std::memcpy(at, &v, sizeof v);
#endif
}

inline void store_8(std::uint8_t* at, const std::uint8_t* bytes) {
  std::uint64_t v;
  std::memcpy(&v, bytes, sizeof v);
#if defined(__GNUC__) && defined(__x86_64__)
  asm volatile("movq %1, %0" : "=m"(*reinterpret_cast<std::uint8_t(*)[8]>(at)) : "r"(v));
#elif defined(__GNUC__) && defined(__aarch64__)
  asm volatile("str %x1, %0" : "=m"(*reinterpret_cast<std::uint8_t(*)[8]>(at)) : "r"(v));
#else
  std::memcpy(at, &v, sizeof v);
#endif
}

}  // namespace tessik
