#pragma once
// Cutting GBK text to fit a fixed buffer of the Windows-shaped functions.

#include <cstddef>
#include <string_view>

#include "platform/text.h"

namespace platform {

// Length of the longest prefix of `gbk` of at most `max_bytes` bytes that does not
// end in the first half of a double-byte character.
inline size_t gbk_prefix_length(std::string_view gbk, size_t max_bytes) {
  size_t n = 0;
  while (n < gbk.size()) {
    size_t width = gbk_char_width(gbk, n);
    if (n + width > max_bytes) break;
    n += width;
  }
  return n;
}

}  // namespace platform
