#pragma once
// Export of a multi-column list view's rows into an Excel 97 workbook: through a
// fresh copy of the template database ("db.tmp" in the private temporary folder), the
// database connection 外部数据库1 of the hidden ExportHostWindow, a table tmp of one
// text column per exported list column, and the connection's workbook statement.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/text.h"
#include "toolkit/toolkit.h"

// Columns: the given list (used unchanged; an empty list exports no column) or, when
// none is given, every column in list view order. Sheet: the given sheet part as the
// statement takes it, brackets included, or "[Sheet1]". Progress: a control whose
// maximum becomes the row count and whose position follows the rows inserted.
// True once the workbook statement has succeeded; false after the first failed step.
bool export_list_to_workbook(const toolkit::ControlRef& list_view,
                             const std::optional<std::vector<int32_t>>& column_list,
                             const platform::Text& workbook_path,
                             const std::optional<platform::Text>& sheet_name,
                             const std::optional<toolkit::ControlRef>& progress_control);

// How a column title and a cell text stand inside the export's statements, so that no
// title or text can end its identifier or value early: "[...]" with every "]" written
// twice, and '...' with every "'" written twice.
platform::Text bracketed_identifier(const platform::Text& title);
platform::Text quoted_value(const platform::Text& text);

// What an export killed on its way left in the private temporary folder: hidden
// temporaries of db.tmp and the database's journal, removed once their writer is gone.
void remove_export_leftovers();

void bind_export_handlers();

// ExportHostWindow exists only during an export.
void export_host_window_creation_handler();
void export_host_window_destruction_handler();
