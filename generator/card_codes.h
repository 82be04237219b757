#pragma once
// The two builders of one card code each: decimal digits only, or upper-case
// hexadecimal from an MD5 digest. Both draw from the platform's random source and take
// the code's length from the text of a length box, read after the draws.

#include <cstdint>

#include "platform/text.h"
#include "toolkit/toolkit.h"

// Longest codes the builders make, whatever the length box says.
inline constexpr int32_t kDigitCodeMaxLength = 27;
inline constexpr int32_t kHexCodeMaxLength = 32;

// The first N of 27 random digits, N from the length box (none for N <= 0).
platform::Text make_digit_code(const toolkit::ControlRef& length_box);

// The first N characters of the upper-case MD5 of a letter, a digit and a third
// character drawn between `third_first` and `third_second` (character codes).
platform::Text make_hex_code(int32_t third_first, int32_t third_second,
                             const toolkit::ControlRef& length_box);
