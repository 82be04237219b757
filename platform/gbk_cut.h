#pragma once
// Cutting GBK text to fit a fixed buffer of the Windows-shaped functions.

#include <cstddef>
#include <string_view>

namespace platform {

// Length of the longest prefix of `gbk` of at most `max_bytes` bytes that does not
// end in the first half of a double-byte character.
inline size_t gbk_prefix_length(std::string_view gbk, size_t max_bytes) {
  size_t n = 0;
  while (n < gbk.size()) {
    size_t width = (static_cast<unsigned char>(gbk[n]) >= 0x81 && n + 1 < gbk.size()) ? 2 : 1;
    if (n + width > max_bytes) break;
    n += width;
  }
  return n;
}

}  // namespace platform
