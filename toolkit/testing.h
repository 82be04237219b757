#pragma once
// Hooks for the tests and benchmarks: they reach the widgets behind elements, drop
// the bindings between cases, and answer message boxes without showing them. The
// program's own layers never include this header.

#include <optional>
#include <vector>

#include "toolkit/toolkit.h"

class QWidget;

namespace toolkit {

// Forgets every bound handler.
void clear_bindings();

// The widget that shows an element (its window for an empty control name). Throws
// DescriptionError when the window is not open or has no such element.
QWidget* widget(const ControlRef& c);

// The next box is not shown; it is recorded and answered with `answer`.
void answer_next_message_box(int answer);
struct ShownMessageBox {
  Text text;
  std::optional<Text> title;
  int style;
};
// Every box asked for since the last clear (shown or answered by the hook).
const std::vector<ShownMessageBox>& message_boxes_asked();
void clear_message_boxes_asked();

}  // namespace toolkit
