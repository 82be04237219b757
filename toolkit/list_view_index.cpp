#include "toolkit/list_view_index.h"

#include <functional>

namespace toolkit {

uint32_t ListColumnIndex::hash_of(std::string_view text) {
  return static_cast<uint32_t>(std::hash<std::string_view>{}(text));
}

size_t ListColumnIndex::slot_of(std::string_view text, uint32_t hash) const {
  if (slots_.empty()) return 0;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.first_row < 0) return slots_.size();
    if (s.hash == hash && column_[static_cast<size_t>(s.first_row)] == text) return i;
  }
}

void ListColumnIndex::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{0, -1, 0});
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.first_row < 0) continue;
    size_t i = s.hash & mask;
    while (slots_[i].first_row >= 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void ListColumnIndex::add(int32_t row) {
  const std::string_view text = column_[static_cast<size_t>(row)];
  const uint32_t hash = hash_of(text);
  // Keep the load at or below three quarters so that probe runs stay short.
  if ((used_ + 1) * 4 > slots_.size() * 3) grow();
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  for (; slots_[i].first_row >= 0; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.hash == hash && column_[static_cast<size_t>(s.first_row)] == text) {
      if (row < s.first_row) s.first_row = row;
      ++s.row_count;
      return;
    }
  }
  slots_[i] = Slot{hash, row, 1};
  ++used_;
}

void ListColumnIndex::remove(int32_t row) {
  const std::string_view text = column_[static_cast<size_t>(row)];
  const size_t at = slot_of(text, hash_of(text));
  if (at >= slots_.size()) return;
  Slot& s = slots_[at];
  if (--s.row_count == 0) {
    erase_slot(at);
    return;
  }
  if (s.first_row != row) return;
  // The lowest row is leaving while others keep the text: the next one after it
  // becomes the first. Only lists that hold a text more than once pay for this walk.
  for (size_t r = static_cast<size_t>(row) + 1; r < column_.size(); ++r) {
    if (column_[r] == text) {
      s.first_row = static_cast<int32_t>(r);
      return;
    }
  }
}

// Backward-shift deletion: later members of the probe run move up so that no lookup
// stops early at the freed slot, and no tombstones build up over a long session.
void ListColumnIndex::erase_slot(size_t at) {
  const size_t mask = slots_.size() - 1;
  size_t hole = at;
  for (size_t j = (at + 1) & mask; slots_[j].first_row >= 0; j = (j + 1) & mask) {
    const size_t home = slots_[j].hash & mask;
    // The member at j may fill the hole only if its home lies cyclically outside
    // (hole, j]; otherwise moving it would put it before its home.
    const bool home_in_between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (home_in_between) continue;
    slots_[hole] = slots_[j];
    hole = j;
  }
  slots_[hole] = Slot{0, -1, 0};
  --used_;
}

void ListColumnIndex::clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  used_ = 0;
}

ListColumnIndex::Hit ListColumnIndex::find(std::string_view text) const {
  const size_t at = slot_of(text, hash_of(text));
  if (at >= slots_.size()) return {};
  return {slots_[at].first_row, slots_[at].row_count};
}

}  // namespace toolkit
