#pragma once
// A hash index over one column of a list's cells: for each distinct text, the lowest
// row that holds it and how many rows hold it. The texts themselves stay in the
// column; the index keeps only row numbers and hashes, so a million rows cost it a
// few dozen bytes each instead of a second copy of every text.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace toolkit {

class ListColumnIndex {
 public:
  // `column` is the storage being indexed; it must outlive the index and hold the
  // row's current text whenever add() or remove() is called for that row.
  explicit ListColumnIndex(const std::vector<platform::Text>& column) : column_(column) {}

  // Registers a row under its current text.
  void add(int32_t row);
  // Unregisters a row under its current text; call before the text changes.
  void remove(int32_t row);
  void clear();

  struct Hit {
    int32_t first_row = -1;  // -1: no row holds the text
    int32_t row_count = 0;
  };
  Hit find(std::string_view text) const;

 private:
  struct Slot {
    uint32_t hash;
    int32_t first_row;  // negative: slot free
    int32_t row_count;
  };

  static uint32_t hash_of(std::string_view text);
  size_t slot_of(std::string_view text, uint32_t hash) const;  // slots_.size() if absent
  void grow();
  void erase_slot(size_t at);

  const std::vector<platform::Text>& column_;
  std::vector<Slot> slots_;  // open addressing, linear probing; size a power of two
  size_t used_ = 0;
};

}  // namespace toolkit
