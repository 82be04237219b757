#include "toolkit/placement.h"

#include <algorithm>

namespace toolkit {
namespace {

// The start of a span of `length` within [low, low + room): clamped when it fits,
// else the end at the far side kept inside (`keep_far_end`) or the start.
int place_span(int start, int length, int low, int room, bool keep_far_end) {
  if (length <= room) return std::clamp(start, low, low + room - length);
  return keep_far_end ? low + room - length : low;
}

}  // namespace

QRect place_within(const QRect& wanted, const QRect& available) {
  if (available.isEmpty() || available.contains(wanted)) return wanted;
  int left = place_span(wanted.left(), wanted.width(), available.left(), available.width(), true);
  int top = place_span(wanted.top(), wanted.height(), available.top(), available.height(), false);
  return QRect(QPoint(left, top), wanted.size());
}

QRect centred_over(const QRect& opener, const QSize& size) {
  QRect r(QPoint(0, 0), size);
  r.moveCenter(opener.center());
  return r;
}

}  // namespace toolkit
