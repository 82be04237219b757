#pragma once
#include <string>
#include <string_view>

namespace platform {
// Two lower-case hexadecimal digits per byte, the high half first.
std::string to_hex(std::string_view bytes);
}  // namespace platform
