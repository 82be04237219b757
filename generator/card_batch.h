#pragma once
// The card list 超级列表框1: batches of card pairs from 批量生成, the uniqueness of
// card numbers, the status line 重复检查, and 清空列表.

#include "platform/text.h"

// Click of 批量生成: one batch in the variant that 是否加入英文 chooses.
void batch_generate_click_handler();
// Click of 清空列表: empties the list and the output box, resets the duplicate counter.
void clear_list_click_handler();

// Appends the pair as the new last row unless the card number is listed already.
// Returns true when it is listed (the list is left as it was), false when appended.
bool add_unique_pair(const platform::Text& card_number, const platform::Text& card_password);
