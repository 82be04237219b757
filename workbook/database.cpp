#include <fstream>
#include <cstring>
#include "workbook/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "workbook/jet_sql.h"
#include "workbook/xls_writer.h"

namespace workbook {

namespace {

std::string quote_identifier(std::string_view name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q.push_back('"');
    q.push_back(c);
  }
  q.push_back('"');
  return q;
}

std::string join_quoted(const std::vector<std::string>& names, std::string_view suffix) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += quote_identifier(names[i]);
    out += suffix;
  }
  return out;
}

// A prepared statement that is finalized however the scope ends.
struct Prepared {
  sqlite3_stmt* stmt = nullptr;
  Prepared() = default;
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  ~Prepared() { sqlite3_finalize(stmt); }
};

std::string column_text(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

}  // namespace

struct DatabaseConnection::State {
  sqlite3* db = nullptr;
  std::string last_error;
  // Inserts differ only in their values, so each insert form is prepared once.
  std::unordered_map<std::string, sqlite3_stmt*> inserts;

  bool fail(std::string why) {
    last_error = std::move(why);
    return false;
  }
  bool fail_sqlite(const std::string& what) { return fail(what + ": " + sqlite3_errmsg(db)); }

  void drop_prepared() {
    for (auto& [sql, stmt] : inserts) sqlite3_finalize(stmt);
    inserts.clear();
  }

  bool prepare(const std::string& sql, Prepared& p) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &p.stmt, nullptr) != SQLITE_OK)
      return fail_sqlite("cannot prepare the statement");
    return true;
  }

  // Runs SQL of our own making that takes no parameters.
  bool run(const std::string& sql) {
    Prepared p;
    if (!prepare(sql, p)) return false;
    int rc = sqlite3_step(p.stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return fail_sqlite("the statement failed");
    return true;
  }

  bool drop_table(const jet_sql::DropTable& d) {
    drop_prepared();
    return run("DROP TABLE " + quote_identifier(d.table));
  }

  bool create_table(const jet_sql::CreateTable& t) {
    drop_prepared();
    return run("CREATE TABLE " + quote_identifier(t.table) + " (" + join_quoted(t.columns, " TEXT") + ")");
  }

  bool insert_row(const jet_sql::InsertRow& row) {
    std::string sql = "INSERT INTO " + quote_identifier(row.table) + " (" + join_quoted(row.columns, "") + ") VALUES (";
    for (size_t i = 0; i < row.values.size(); ++i) sql += i ? ",?" : "?";
    sql += ")";
    auto it = inserts.find(sql);
    if (it == inserts.end()) {
      if (inserts.size() >= 16) drop_prepared();
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return fail_sqlite("cannot prepare the insert");
      it = inserts.emplace(sql, stmt).first;
    }
    sqlite3_stmt* stmt = it->second;
    for (size_t i = 0; i < row.values.size(); ++i)
      if (sqlite3_bind_text(stmt, static_cast<int>(i + 1), row.values[i].data(), static_cast<int>(row.values[i].size()),
                            SQLITE_STATIC) != SQLITE_OK) {
        sqlite3_reset(stmt);
        return fail_sqlite("cannot bind a value");
      }
    int rc = sqlite3_step(stmt);
    bool ok = rc == SQLITE_DONE || fail_sqlite("the insert failed");
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return ok;
  }

  // The table's name as created, or nothing when there is no such table.
  std::optional<std::string> find_table(const std::string& name) {
    Prepared p;
    if (!prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", p))
      return std::nullopt;
    sqlite3_bind_text(p.stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    if (sqlite3_step(p.stmt) != SQLITE_ROW) return std::nullopt;
    return column_text(p.stmt, 0);
  }

  bool export_to_workbook(const jet_sql::ExportToWorkbook& w) {
    if (w.path.empty()) return fail("no workbook path");
    std::string why;
    if (!is_valid_sheet_name(w.sheet, &why)) return fail(why);
    std::optional<std::string> table = find_table(w.table);
    if (!table) return fail("no table " + w.table);

    std::vector<std::string> header;
    {
      Prepared p;
      if (!prepare("SELECT name FROM pragma_table_info(?1)", p)) return false;
      sqlite3_bind_text(p.stmt, 1, table->data(), static_cast<int>(table->size()), SQLITE_STATIC);
      int rc;
      while ((rc = sqlite3_step(p.stmt)) == SQLITE_ROW) header.push_back(column_text(p.stmt, 0));
      if (rc != SQLITE_DONE) return fail_sqlite("cannot read the columns");
    }
    if (header.size() > kWorkbookMaxColumns) return fail("more than 256 columns");

    // Rows go out in the order they were inserted; a column may itself be called
    // "rowid", so take an alias no column hides.
    std::string order;
    for (const char* alias : {"rowid", "_rowid_", "oid"}) {
      bool hidden = false;
      for (const std::string& h : header) hidden = hidden || platform::equal_ignoring_ascii_case(h, alias);
      if (!hidden) {
        order = std::string(" ORDER BY ") + alias;
        break;
      }
    }
    std::vector<std::vector<std::string>> rows;
    {
      Prepared p;
      if (!prepare("SELECT " + join_quoted(header, "") + " FROM " + quote_identifier(*table) + order, p)) return false;
      const int columns = static_cast<int>(header.size());
      int rc;
      while ((rc = sqlite3_step(p.stmt)) == SQLITE_ROW) {
        if (rows.size() == kWorkbookMaxDataRows) return fail("more than 65535 data rows");
        std::vector<std::string>& row = rows.emplace_back();
        row.reserve(header.size());
        for (int c = 0; c < columns; ++c) row.push_back(column_text(p.stmt, c));
      }
      if (rc != SQLITE_DONE) return fail_sqlite("cannot read the rows");
    }

    std::optional<std::string> workbook = build_workbook(w.sheet, header, rows, &why);
    if (!workbook) return fail(why);
    if (!platform::write_file(platform::path_text_from_utf8(w.path), *workbook)) return fail("cannot write the workbook");
    return true;
  }
};

bool remove_stale_journal(const Text& database_path) {
  std::string database = platform::native_path(database_path);
  if (database.empty()) return false;
  std::string journal = database + "-journal";
  struct stat st {};
  if (::lstat(journal.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  int fd = ::open(database.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    // SQLite's locks on Unix are POSIX locks on the bytes from 0x40000000 (pending,
    // reserved, then the 510 shared bytes); a live connection in a transaction holds
    // some of them.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0x40000000;
    probe.l_len = 512;
    bool held = ::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
    ::close(fd);
    if (held) return false;
  }
  return ::unlink(journal.c_str()) == 0 || errno == ENOENT;
}

DatabaseConnection::DatabaseConnection() : state_(std::make_unique<State>()) {}

DatabaseConnection::~DatabaseConnection() { close_database(); }

bool DatabaseConnection::open_database(const Text& path) {
  close_database();
  state_->last_error.clear();
  std::string native = platform::native_path(path);
  if (native.empty()) return state_->fail("no database path");
  // SQLite reads a name beginning with "file:" as a URI; a relative name is kept a
  // plain file name by spelling out its folder.
  if (native.front() != '/') native = "./" + native;
  // SQLite takes an empty file for an empty database; the engine we stand in for
  // refuses a file that holds no database, and so does this connection, so that a
  // template that inflates to nothing makes the open fail.
  {
    std::ifstream file(native, std::ios::binary);
    char header[16] = {};
    if (!file.read(header, sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0)
      return state_->fail("the file holds no database");
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(native.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return state_->fail("cannot open the database: " + why);
  }
  state_->db = db;
  // Opening reads nothing; the first query shows whether the file is a database.
  if (!state_->run("PRAGMA schema_version")) {
    std::string why = state_->last_error;
    close_database();
    return state_->fail(why);
  }
  return true;
}

bool DatabaseConnection::execute_statement(const Text& statement) {
  State& s = *state_;
  s.last_error.clear();
  if (s.db == nullptr) return s.fail("the database is not open");
  // The engine reads a statement as a C string; a zero byte inside would cut it to a
  // different statement.
  if (statement.find('\0') != Text::npos) return s.fail("the statement holds a zero byte");
  std::string why;
  // A workbook path in the statement may carry bytes of a folder name that GBK lacks;
  // they stay as they are until the workbook is written.
  std::optional<jet_sql::Statement> parsed =
      jet_sql::parse_statement(platform::utf8_from_path_text(statement), &why);
  if (!parsed) return s.fail(why);
  return std::visit(
      [&s](const auto& st) {
        using T = std::decay_t<decltype(st)>;
        if constexpr (std::is_same_v<T, jet_sql::DropTable>) return s.drop_table(st);
        else if constexpr (std::is_same_v<T, jet_sql::CreateTable>) return s.create_table(st);
        else if constexpr (std::is_same_v<T, jet_sql::InsertRow>) return s.insert_row(st);
        else return s.export_to_workbook(st);
      },
      *parsed);
}

bool DatabaseConnection::begin_transaction() {
  state_->last_error.clear();
  if (state_->db == nullptr) return state_->fail("the database is not open");
  return state_->run("BEGIN");
}

bool DatabaseConnection::commit_transaction() {
  state_->last_error.clear();
  if (state_->db == nullptr) return state_->fail("the database is not open");
  return state_->run("COMMIT");
}

void DatabaseConnection::close_database() {
  if (state_->db == nullptr) return;
  state_->drop_prepared();
  // An open transaction goes with the connection: closing rolls it back.
  sqlite3_close_v2(state_->db);
  state_->db = nullptr;
}

bool DatabaseConnection::is_open() const { return state_->db != nullptr; }

const std::string& DatabaseConnection::last_error() const { return state_->last_error; }

}  // namespace workbook
