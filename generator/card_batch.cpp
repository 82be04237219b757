#include "generator/card_batch.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "controls/MainWindow.h"
#include "generator/globals.h"
#include "generator/card_codes.h"
#include "platform/random.h"
#include "toolkit/list_view.h"
#include "toolkit/toolkit.h"

using platform::gbk;
using toolkit::ControlRef;

namespace {

const ControlRef kCardList{controls::MainWindow::超级列表框1};
const ControlRef kNumberLength{controls::MainWindow::卡号长度};
const ControlRef kPasswordLength{controls::MainWindow::卡密长度};
const ControlRef kBatchSize{controls::MainWindow::生成数量};
const ControlRef kWithLetters{controls::MainWindow::是否加入英文};
const ControlRef kStatusLine{controls::MainWindow::重复检查};
const ControlRef kOutputBox{controls::MainWindow::输出框};

void count_duplicate() {
  // The counter wraps like the 32-bit integer it is instead of overflowing.
  duplicate_counter = static_cast<int32_t>(static_cast<uint32_t>(duplicate_counter) + 1u);
}

bool is_digits_of_length(const platform::Text& code, int32_t length) {
  if (static_cast<int64_t>(code.size()) != length) return false;
  for (char c : code)
    if (c < '0' || c > '9') return false;
  return true;
}

// The card number length as the digit builder applies it.
int32_t digit_card_number_length() {
  return std::clamp(platform::text_to_int(toolkit::text(kNumberLength)), 0, kDigitCodeMaxLength);
}

// How many distinct digit codes of the length exist, when few enough for the list to
// hold them all; nothing when no list can (a list has fewer than 2^31 rows).
std::optional<int64_t> reachable_code_space(int32_t length) {
  constexpr int32_t kLongestReachableLength = 9;
  if (length > kLongestReachableLength) return std::nullopt;
  int64_t size = 1;
  for (int32_t i = 0; i < length; ++i) size *= 10;
  return size;
}

int64_t listed_digit_codes_of_length(int32_t length) {
  int64_t count = 0;
  const int32_t rows = toolkit::row_count(kCardList);
  for (int32_t r = 0; r < rows; ++r)
    if (is_digits_of_length(toolkit::cell_text(kCardList, r, 0), length)) ++count;
  return count;
}

void write_batch_status_line() {
  toolkit::set_text(kStatusLine, gbk("目前生成 ") + platform::int_to_text(toolkit::row_count(kCardList)) +
                                     gbk(" 张卡，重复 ") + platform::int_to_text(duplicate_counter) +
                                     gbk(" 张卡，已经删除"));
}

}  // namespace

bool add_unique_pair(const platform::Text& card_number, const platform::Text& card_password) {
  if (toolkit::find_row(kCardList, card_number, 0, true, 0) != -1) return true;
  toolkit::append_row(kCardList);
  const int32_t last = toolkit::row_count(kCardList) - 1;
  toolkit::set_cell_text(kCardList, last, 0, card_number);
  toolkit::set_cell_text(kCardList, last, 1, card_password);
  return false;
}

void batch_generate_click_handler() {
  platform::seed_random();
  const int32_t batch_size = platform::text_to_int(toolkit::text(kBatchSize));

  // A digits-only pass retries until its card number is new, which never happens once
  // every number of its length is listed. So at a duplicate the pass asks whether
  // that is the case: only a list at least as long as the code space can hold it all,
  // and then the listed numbers of that length are counted, once, and kept counted as
  // the batch appends rows. When they fill the space the whole batch ends there; a
  // pass that could still find a new number is never cut short.
  std::optional<int64_t> listed_of_length;
  int32_t watched_length = 0;
  int64_t watched_space = 0;
  auto note_appended = [&](const platform::Text& card_number) {
    if (listed_of_length && is_digits_of_length(card_number, watched_length)) ++*listed_of_length;
  };
  auto no_new_number_possible = [&] {
    if (!listed_of_length) {
      const int32_t length = digit_card_number_length();
      std::optional<int64_t> space = reachable_code_space(length);
      if (!space || toolkit::row_count(kCardList) < *space) return false;
      watched_length = length;
      watched_space = *space;
      listed_of_length = listed_digit_codes_of_length(length);
    }
    return *listed_of_length >= watched_space;
  };

  bool exhausted = false;
  for (int64_t pass = 1; pass <= batch_size && !exhausted; ++pass) {
    if (toolkit::check_state(kWithLetters) == 1) {
      current_card_number = make_hex_code(65, 90, kNumberLength);
      current_card_password = make_hex_code(90, 65, kPasswordLength);
      if (add_unique_pair(current_card_number, current_card_password)) count_duplicate();
      else note_appended(current_card_number);
      continue;
    }
    current_card_number = make_digit_code(kNumberLength);
    current_card_password = make_digit_code(kPasswordLength);
    while (add_unique_pair(current_card_number, current_card_password)) {
      count_duplicate();
      if (no_new_number_possible()) {
        exhausted = true;
        break;
      }
      current_card_number = make_digit_code(kNumberLength);
      current_card_password = make_digit_code(kPasswordLength);
    }
    if (!exhausted) note_appended(current_card_number);
  }
  write_batch_status_line();
}

void clear_list_click_handler() {
  toolkit::delete_all_rows(kCardList);
  duplicate_counter = 0;
  toolkit::set_text(kStatusLine, gbk("目前生成 ") + platform::int_to_text(toolkit::row_count(kCardList)) +
                                     gbk(" 张卡，重复 0 张卡"));
  toolkit::set_text(kOutputBox, platform::Text());
}

