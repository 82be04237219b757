#pragma once
// Operations on a multi-column list view element, named by window and control. Rows
// and columns count from 0; rows stay in the order appended.

#include <cstdint>

#include "toolkit/toolkit.h"

namespace toolkit {

// Row number of the first row from `start_row` whose cell in `column` matches the
// text (exact: equal bytes; inexact: the cell begins with the text), or -1.
int32_t find_row(const ControlRef& list, const Text& text, int32_t start_row, bool exact,
                 int32_t column);
void append_row(const ControlRef& list);
int32_t row_count(const ControlRef& list);
Text cell_text(const ControlRef& list, int32_t row, int32_t column);
void set_cell_text(const ControlRef& list, int32_t row, int32_t column, const Text& text);
void delete_all_rows(const ControlRef& list);
int32_t column_count(const ControlRef& list);
Text column_title(const ControlRef& list, int32_t column);

}  // namespace toolkit
