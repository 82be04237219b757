// The card code builders: lengths, character sets, the digest behind hexadecimal codes,
// and the draws they take from the random source.

#include <set>

#include "generator/card_codes.h"
#include "helpers/generator_page.h"
#include "platform/md5.h"
#include "platform/random.h"
#include "platform/random_replay.h"

using namespace generator_test;
using platform::gbk;

namespace {

class CardCodesTest : public GeneratorPageTest {};

bool only_chars_of(const std::string& code, const std::string& allowed) {
  return code.find_first_not_of(allowed) == std::string::npos;
}

// Every upper-case digest of a letter, a digit and a letter: the only texts a
// hexadecimal code can be a prefix of.
const std::set<std::string>& all_hex_digests() {
  static const std::set<std::string> digests = [] {
    std::set<std::string> s;
    for (char a = 'A'; a <= 'Z'; ++a)
      for (char d = '0'; d <= '9'; ++d)
        for (char b = 'A'; b <= 'Z'; ++b) s.insert(platform::to_upper(platform::md5_hex(std::string{a, d, b})));
    return s;
  }();
  return digests;
}

bool is_digest_prefix(const std::string& code) {
  auto it = all_hex_digests().lower_bound(code);
  return it != all_hex_digests().end() && it->compare(0, code.size(), code) == 0;
}

TEST_F(CardCodesTest, LengthsAndCharacterSets) {
  struct Case {
    const char* length;
    size_t digit_length;
    size_t hex_length;
  };
  const Case cases[] = {
      {"9", 9, 9},    {"6", 6, 6},   {"12", 12, 12}, {"27", 27, 27}, {"28", 27, 28},
      {"30", 27, 30}, {"32", 27, 32}, {"40", 27, 32}, {"", 0, 0},     {"0", 0, 0},
      {"-3", 0, 0},   {"abc", 0, 0}, {"自定义", 0, 0}, {"99999999999", 0, 0},
  };
  for (const Case& c : cases) {
    toolkit::set_text(kNumberLength, gbk(c.length));
    for (int i = 0; i < 20; ++i) {
      const std::string digits = make_digit_code(kNumberLength);
      EXPECT_EQ(digits.size(), c.digit_length) << c.length;
      EXPECT_TRUE(only_chars_of(digits, "0123456789")) << digits;
      // Both orders of the third character's bounds, as the number and the password use them.
      for (auto [first, second] : {std::pair{65, 90}, std::pair{90, 65}}) {
        const std::string hex = make_hex_code(first, second, kNumberLength);
        EXPECT_EQ(hex.size(), c.hex_length) << c.length;
        EXPECT_TRUE(only_chars_of(hex, "0123456789ABCDEF")) << hex;
        EXPECT_TRUE(is_digest_prefix(hex)) << hex << " is no prefix of a letter-digit-letter digest";
      }
    }
  }
}

TEST_F(CardCodesTest, EveryDigitAndLeadingZerosOccur) {
  toolkit::set_text(kNumberLength, gbk("27"));
  std::set<char> seen;
  bool leading_zero = false;
  for (int i = 0; i < 200; ++i) {
    const std::string code = make_digit_code(kNumberLength);
    seen.insert(code.begin(), code.end());
    leading_zero |= code[0] == '0';
  }
  EXPECT_EQ(seen.size(), 10u);
  EXPECT_TRUE(leading_zero);
}

// The builders draw the same number of times whatever the length, so a shorter code
// is the prefix of a longer one from the same seed and the source stands at the same
// place afterwards.
TEST_F(CardCodesTest, DrawsDoNotDependOnTheLength) {
  struct Built {
    std::string code;
    int32_t next_draw;
  };
  auto build = [](const char* length, bool hex) {
    toolkit::set_text(kNumberLength, gbk(length));
    platform::seed_random_for_tests(20240601);
    Built b;
    b.code = hex ? make_hex_code(65, 90, kNumberLength) : make_digit_code(kNumberLength);
    b.next_draw = platform::random_between(0, 1 << 30);
    return b;
  };
  for (bool hex : {false, true}) {
    const Built longest = build("40", hex);
    for (const char* length : {"0", "1", "6", "abc"}) {
      const Built b = build(length, hex);
      EXPECT_EQ(longest.code.compare(0, b.code.size(), b.code), 0) << length;
      EXPECT_EQ(b.next_draw, longest.next_draw) << length;
    }
  }
}

// The digit code's 81 draws, in order: for each of the 27 digits, two digits and then
// the digit drawn between them, the first as the lower bound.
TEST_F(CardCodesTest, DigitCodeIsItsEightyOneDraws) {
  toolkit::set_text(kNumberLength, gbk("30"));
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    platform::seed_random_for_tests(seed);
    std::string digits;
    for (int i = 0; i < kDigitCodeMaxLength; ++i) {
      const int32_t low = platform::random_between(0, 9);
      const int32_t high = platform::random_between(0, 9);
      digits += static_cast<char>('0' + platform::random_between(low, high));
    }
    platform::seed_random_for_tests(seed);
    EXPECT_EQ(make_digit_code(kNumberLength), digits);
  }
}

// The hexadecimal code's draws, in order: the first letter, the digit piece's two
// bounds and its digit, then the third character between the given bounds.
TEST_F(CardCodesTest, HexCodeIsTheDigestOfItsFiveDraws) {
  toolkit::set_text(kNumberLength, gbk("32"));
  for (auto [first, second] : {std::pair{65, 90}, std::pair{90, 65}}) {
    for (uint64_t seed = 1; seed <= 50; ++seed) {
      platform::seed_random_for_tests(seed);
      std::string input(3, '\0');
      input[0] = static_cast<char>(platform::random_between(65, 90));
      const int32_t low = platform::random_between(0, 9);
      const int32_t high = platform::random_between(0, 9);
      input[1] = static_cast<char>('0' + platform::random_between(low, high));
      input[2] = static_cast<char>(platform::random_between(first, second));
      platform::seed_random_for_tests(seed);
      EXPECT_EQ(make_hex_code(first, second, kNumberLength), platform::to_upper(platform::md5_hex(input)));
    }
  }
}

}  // namespace
