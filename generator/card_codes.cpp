#include "generator/card_codes.h"

#include "platform/md5.h"
#include "platform/random.h"

namespace {

constexpr int32_t kLetterA = 65;
constexpr int32_t kLetterZ = 90;

// One digit from three draws: two digits, then a draw between them. The draw's bounds
// may come in either order, so the result is always a single digit.
char digit_piece() {
  int32_t first = platform::random_between(0, 9);
  int32_t second = platform::random_between(0, 9);
  return static_cast<char>('0' + platform::random_between(first, second));
}

int32_t code_length(const toolkit::ControlRef& length_box) {
  return platform::text_to_int(toolkit::text(length_box));
}

}  // namespace

platform::Text make_digit_code(const toolkit::ControlRef& length_box) {
  platform::Text digits(kDigitCodeMaxLength, '0');
  for (char& d : digits) d = digit_piece();
  // Every digit is drawn whatever the length, so the sequence of draws does not
  // depend on the box.
  return platform::left_part(digits, code_length(length_box));
}

platform::Text make_hex_code(int32_t third_first, int32_t third_second,
                             const toolkit::ControlRef& length_box) {
  platform::Text input(3, '\0');
  input[0] = static_cast<char>(platform::random_between(kLetterA, kLetterZ));
  input[1] = digit_piece();
  input[2] = static_cast<char>(platform::random_between(third_first, third_second));
  platform::Text code = platform::to_upper(platform::md5_hex(input));
  return platform::left_part(code, code_length(length_box));
}
