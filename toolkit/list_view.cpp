#include "toolkit/list_view.h"

#include "toolkit/list_view_widget.h"
#include "toolkit/open_windows.h"

namespace toolkit {
namespace {

ListModel& list_model(const ControlRef& list) {
  auto* view = dynamic_cast<ListViewWidget*>(located_widget(list));
  if (!view) throw DescriptionError(list.window + ": element " + list.control + " is not a list view");
  return view->model();
}

}  // namespace

int32_t find_row(const ControlRef& list, const Text& text, int32_t start_row, bool exact, int32_t column) {
  return list_model(list).find_row(text, start_row, exact, column);
}

void append_row(const ControlRef& list) { list_model(list).append_row(); }

int32_t row_count(const ControlRef& list) { return list_model(list).row_count(); }

Text cell_text(const ControlRef& list, int32_t row, int32_t column) {
  return list_model(list).cell_text(row, column);
}

void set_cell_text(const ControlRef& list, int32_t row, int32_t column, const Text& text) {
  list_model(list).set_cell_text(row, column, text);
}

void delete_all_rows(const ControlRef& list) { list_model(list).delete_all_rows(); }

int32_t column_count(const ControlRef& list) { return list_model(list).column_count(); }

Text column_title(const ControlRef& list, int32_t column) { return list_model(list).column_title(column); }

}  // namespace toolkit
