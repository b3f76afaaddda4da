// SPDX-License-Identifier: MIT
// The C API's sized structs: the caller sets the size, and the library
// fills no more than that, so that structs can grow at their end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace tessik {

// At most the caller's size of ours, and the size field set to what was given.
template <class T>
void give_sized(T* to, T from) {
  const std::size_t size = std::min(to->size, sizeof from);
  from.size = size;
  std::memcpy(static_cast<void*>(to), &from, size);
}

// NUL-terminated; a text cut short is cut between UTF-8 characters.
inline void copy_text(char* to, std::size_t capacity, std::string_view text) {
  std::size_t size = std::min(text.size(), capacity - 1);
  if (size < text.size()) {
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  }
  std::copy_n(text.data(), size, to);
  to[size] = '\0';
}

}  // namespace tessik
