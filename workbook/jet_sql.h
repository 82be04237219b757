#pragma once
// The few statement forms the database connection takes, parsed into their parts so
// that no name or value ever becomes SQL text of its own:
//   drop table NAME
//   create table NAME (COL text, COL text, ...)
//   insert into NAME (COL,COL,...) values ('v','v',...)
//   SELECT * INTO [Excel 8.0;Database=PATH].SHEET FROM NAME
// Keywords in any case, blanks (spaces, tabs, line breaks) wherever a word ends. A name
// is a bare word (ASCII letters, digits, '_' and any non-ASCII character) or a
// bracketed one, "[...]", inside which "]]" stands for "]". A value is quoted, "'...'",
// inside which "''" stands for "'". Everything is UTF-8.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace workbook::jet_sql {

struct DropTable {
  std::string table;
};

struct CreateTable {
  std::string table;
  std::vector<std::string> columns;  // may be empty: whether that is a table is the engine's call
};

struct InsertRow {
  std::string table;
  std::vector<std::string> columns;
  std::vector<std::string> values;  // as many as columns
};

// The workbook statement: the table copied into a workbook file as one sheet.
struct ExportToWorkbook {
  std::string path;   // as written, between "Database=" and the "]." before the sheet
  std::string sheet;  // brackets removed
  std::string table;
};

using Statement = std::variant<DropTable, CreateTable, InsertRow, ExportToWorkbook>;

// The statement, or nothing with the reason in `error`.
std::optional<Statement> parse_statement(std::string_view sql, std::string* error);

}  // namespace workbook::jet_sql
