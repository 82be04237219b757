#pragma once
// Where a window appears on the screen.

#include <QRect>

namespace toolkit {

// The place for a window that asks for `wanted` on a screen whose free area is
// `available`: `wanted` itself when it fits, else moved in as little as it takes. A
// window larger than the area keeps its top edge (the title strip) and its right end
// (where the title buttons sit) on the screen.
QRect place_within(const QRect& wanted, const QRect& available);

// `size` centred over `opener`, as a box opened from that window asks to stand.
QRect centred_over(const QRect& opener, const QSize& size);

}  // namespace toolkit
