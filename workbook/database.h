#pragma once
// The database connection behind the "external database" element: our stand-in for
// the Access engine, over SQLite. It takes the engine's SQL as the export writes it
// (bracketed identifiers, quoted values, drop table, create table, insert into) and
// its workbook statement
//   SELECT * INTO [Excel 8.0;Database=PATH].SHEET FROM tmp
// which writes the table as an Excel 97 workbook. Statements arrive as program texts
// (GBK). No identifier or value can change what a statement does: each statement is
// parsed, and the pieces reach SQLite only as bound parameters or quoted identifiers.

#include <memory>
#include <string>

#include "platform/text.h"

namespace workbook {

using platform::Text;

// Removes the rollback journal ("-journal" after the database's name) that a
// connection killed inside a transaction left behind: it holds rows of that
// transaction, and the next open would roll it into whatever file then has the
// database's name. Kept while any connection of another process still holds the
// file. Must not be called while a connection of this process has it open: testing
// the file's locks would drop that connection's own. True when no journal is left.
bool remove_stale_journal(const Text& database_path);

class DatabaseConnection {
 public:
  DatabaseConnection();
  ~DatabaseConnection();  // closes
  DatabaseConnection(const DatabaseConnection&) = delete;
  DatabaseConnection& operator=(const DatabaseConnection&) = delete;

  bool open_database(const Text& path);
  bool execute_statement(const Text& statement);
  bool begin_transaction();
  bool commit_transaction();
  void close_database();  // closing a closed connection does nothing
  bool is_open() const;
  // Why the last operation failed, for tests and diagnostics.
  const std::string& last_error() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace workbook
