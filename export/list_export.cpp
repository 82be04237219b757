#include "export/list_export.h"

#include <memory>

#include "controls/ExportHostWindow.h"
#include "workbook/database.h"
#include "platform/files.h"
#include "workbook/template_block.h"
#include "toolkit/list_view.h"

using platform::Text;
using toolkit::ControlRef;

namespace {

constexpr const char* kHostWindow = "ExportHostWindow";
const ControlRef kHost{controls::ExportHostWindow::window};
const ControlRef kConnection{controls::ExportHostWindow::外部数据库1};
constexpr int kTemporaryFolder = 11;

// The connection lives as long as the host window, made on its first use.
workbook::DatabaseConnection& connection() {
  std::any& held = toolkit::element_object(kConnection);
  if (!held.has_value()) held = std::make_shared<workbook::DatabaseConnection>();
  return *std::any_cast<std::shared_ptr<workbook::DatabaseConnection>&>(held);
}

// The folder number 11 with "\db.tmp" after it, and "\\" made one "\" so that a
// folder given with a trailing separator still yields a single one.
Text temporary_database_path(const Text& folder) {
  return platform::replace_all(folder + "\\db.tmp", "\\\\", "\\");
}

// Commas go only between pieces, so columns 2 and 0 give piece(2),piece(0), and no columns give an
// empty text. Names and values are both built from the same column vector, which keeps them lined
// up in the insert.
template <typename Piece>
Text joined(const std::vector<int32_t>& columns, Piece piece) {
  Text out;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ',';
    out += piece(columns[i]);
  }
  return out;
}

// The database is closed while the window that holds its connection still exists; the result is
// passed through so that a caller can clean up and return in one statement.
bool end_export(bool result) {
  connection().close_database();
  toolkit::destroy_window(kHostWindow);
  return result;
}

}  // namespace

// The title a]b becomes [a]]b].
Text bracketed_identifier(const Text& title) { return "[" + platform::replace_all(title, "]", "]]") + "]"; }

// The text it's becomes 'it''s', and an empty cell becomes '', an empty string rather than NULL.
Text quoted_value(const Text& text) { return "'" + platform::replace_all(text, "'", "''") + "'"; }

bool export_list_to_workbook(const ControlRef& list_view, const std::optional<std::vector<int32_t>>& column_list,
                             const Text& workbook_path, const std::optional<Text>& sheet_name,
                             const std::optional<ControlRef>& progress_control) {
  toolkit::load_window(kHostWindow, toolkit::Load::Modeless);
  connection().close_database();

  // A folder that cannot be made comes back empty; the path would then name a file at
  // the root, so the write counts as failed without being tried.
  const Text folder = platform::special_folder(kTemporaryFolder);
  const Text database_path = temporary_database_path(folder);
  const std::string template_bytes = workbook::inflate_template(workbook::embedded_template_block());
  // A journal left by a killed export would be rolled into the fresh copy on open.
  if (folder.empty() || !workbook::remove_stale_journal(database_path) ||
      !platform::write_file(database_path, template_bytes))
    return end_export(false);

  std::vector<int32_t> columns;
  if (column_list) {
    columns = *column_list;
  } else {
    const int32_t count = toolkit::column_count(list_view);
    for (int32_t c = 0; c < count; ++c) columns.push_back(c);
  }
  auto title_of = [&](int32_t c) { return bracketed_identifier(toolkit::column_title(list_view, c)); };
  const Text name_list = joined(columns, title_of);
  const Text definition_list = joined(columns, [&](int32_t c) { return title_of(c) + " text"; });

  workbook::DatabaseConnection& db = connection();
  if (!db.open_database(database_path)) return end_export(false);
  db.execute_statement("drop table tmp");
  if (!db.execute_statement("create table tmp (" + definition_list + ")")) return end_export(false);
  if (progress_control) toolkit::set_maximum(*progress_control, toolkit::row_count(list_view));
  db.begin_transaction();

  const Text insert_head = "insert into tmp (" + name_list + ") values (";
  const int32_t rows = toolkit::row_count(list_view);
  for (int32_t r = 0; r < rows; ++r) {
    const Text value_list = joined(columns, [&](int32_t c) { return quoted_value(toolkit::cell_text(list_view, r, c)); });
    if (!db.execute_statement(insert_head + value_list + ")")) return end_export(false);
    if (progress_control) toolkit::set_position(*progress_control, r + 1);
  }

  const Text sheet_part = sheet_name ? *sheet_name : Text("[Sheet1]");
  if (!db.execute_statement("SELECT * INTO [Excel 8.0;Database=" + workbook_path + "]." + sheet_part + " FROM tmp"))
    return end_export(false);
  db.commit_transaction();
  return end_export(true);
}

void remove_export_leftovers() {
  const Text folder = platform::special_folder(kTemporaryFolder);
  if (folder.empty()) return;
  platform::sweep_stale_temporary_files(folder);
  workbook::remove_stale_journal(temporary_database_path(folder));
}

void export_host_window_creation_handler() {}

// After end_export this is a second close, so closing has to be harmless on a connection that is
// already closed.
void export_host_window_destruction_handler() { connection().close_database(); }

void bind_export_handlers() {
  toolkit::bind(kHost, toolkit::Event::Created, export_host_window_creation_handler);
  toolkit::bind(kHost, toolkit::Event::Destroying, export_host_window_destruction_handler);
}
