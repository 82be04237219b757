// The export engine: the statement parser, the database connection, the workbook
// writer and the template block. Workbooks are read back by xlrd, a reader that
// shares no code with ours.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

#include <gtest/gtest.h>

#include "workbook/compound_file.h"
#include "workbook/database.h"
#include "workbook/jet_sql.h"
#include "platform/files.h"
#include "workbook/template_block.h"
#include "platform/text.h"
#include "workbook/xls_writer.h"
#include "test_support.h"

using namespace platform;
using namespace workbook;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Owns a folder for the lifetime of one test. The destructor uses the error_code form of
// remove_all, so a folder that cannot be removed does not throw out of a destructor.
struct TempDir {
  std::string path = test_support::make_temp_dir("export-engine");
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// Reads in binary so that line ends and zero bytes come back unchanged. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates what was there, which is how a used database or an older workbook gets replaced under
// the same name. Binary mode keeps a line feed from being translated.
void spit(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a Python snippet with the system interpreter (where xlrd lives); stdout on
// success, nothing (and a test failure) otherwise.
std::optional<std::string> run_python(const char* script, const QStringList& args) {
  QProcess p;
  p.start("/usr/bin/python3", QStringList{"-c", script} + args);
  // The limit is 300000 ms, five minutes, since some workbooks read here have tens of thousands of
  // rows. ADD_FAILURE records the failure and carries on to the return; the ASSERT macros cannot
  // be used in a function that returns a value.
  if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << "python failed: " << p.readAllStandardError().toStdString();
    return std::nullopt;
  }
  return p.readAllStandardOutput().toStdString();
}

// What the reader found in the first sheet. The column names are rows[0], so a table of n rows
// reads back as n + 1.
struct Sheet {
  std::vector<std::string> sheet_names;
  Rows rows;
  // Entries in the workbook's shared string table. Equal texts share an entry, so this counts
  // distinct texts and not cells.
  int shared_strings = 0;
  std::string warnings;  // whatever xlrd had to say while reading
};

// Cells that are not text go through repr, so a card number stored as a number would read back as
// 123456789.0 and fail the comparison with 123456789. The reader's log is captured in memory
// because stdout must hold nothing but the JSON. The output is plain ASCII, as json.dump escapes
// other characters, so the interpreter's output encoding does not matter.
const char* kReadWorkbook = R"(
import io, json, sys, xlrd
log = io.StringIO()
book = xlrd.open_workbook(sys.argv[1], logfile=log, on_demand=True)
sheet = book.sheet_by_index(0)
rows = [[v if isinstance(v, str) else repr(v) for v in sheet.row_values(r)] for r in range(sheet.nrows)]
json.dump({"sheets": book.sheet_names(), "rows": rows, "sst": len(book._sharedstrings),
           "log": log.getvalue()}, sys.stdout)
)";

// Returns nothing when the script fails, and that failure is already recorded by run_python.
// Callers assert on the result before they dereference it.
std::optional<Sheet> read_workbook(const std::string& path) {
  std::optional<std::string> json = run_python(kReadWorkbook, {QString::fromStdString(path)});
  if (!json) return std::nullopt;
  QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(*json)).object();
  Sheet s;
  for (const auto& n : o["sheets"].toArray()) s.sheet_names.push_back(n.toString().toStdString());
  for (const auto& r : o["rows"].toArray()) {
    auto& row = s.rows.emplace_back();
    for (const auto& c : r.toArray()) row.push_back(c.toString().toStdString());
  }
  s.shared_strings = o["sst"].toInt();
  s.warnings = o["log"].toString().toStdString();
  return s;
}

// The statement's parts in one line, to compare against a table of expectations.
std::string describe(const jet_sql::Statement& st) {
  // Joins with bars inside parentheses, so an empty list shows as () and a list that ends in an
  // empty name as (x|).
  auto list = [](const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "|" : "") + items[i];
    return "(" + out + ")";
  };
  if (auto* d = std::get_if<jet_sql::DropTable>(&st)) return "drop " + d->table;
  if (auto* c = std::get_if<jet_sql::CreateTable>(&st)) return "create " + c->table + " " + list(c->columns);
  if (auto* i = std::get_if<jet_sql::InsertRow>(&st))
    return "insert " + i->table + " " + list(i->columns) + " " + list(i->values);
  // The last alternative is taken without a test: std::get throws if the variant holds anything
  // else, so a new statement kind needs its own branch above.
  auto& w = std::get<jet_sql::ExportToWorkbook>(st);
  return "export " + w.path + " > " + w.sheet + " < " + w.table;
}

// Keywords match in either case and blanks between tokens are free. Inside brackets a doubled ]
// stands for one, so []]]]] is two pairs and the closing bracket, the name "]]". Inside quotes a
// doubled ' stands for one in the same way. Names may be empty at this stage; the database and the
// workbook writer judge them later.
TEST(JetSqlTest, ParsesTheStatementForms) {
  struct Case {
    const char* sql;
    const char* parts;
  } cases[] = {
      {"drop table tmp", "drop tmp"},
      {"  DROP\tTABLE\r\n[tmp]  ", "drop tmp"},
      {"Drop Table [a]]b]", "drop a]b"},
      {"create table tmp ([卡号] text,[密码] text)", "create tmp (卡号|密码)"},
      {"CREATE TABLE 表 ( a TEXT , [b c] Text )", "create 表 (a|b c)"},
      {"create table tmp ()", "create tmp ()"},
      {"create table [x]]] ([]]]]] text,[] text)", "create x] (]]|)"},
      {"insert into tmp ([卡号],[密码]) values ('123','中文')", "insert tmp (卡号|密码) (123|中文)"},
      {"INSERT INTO tmp(a,b)VALUES('it''s','')", "insert tmp (a|b) (it's|)"},
      {"insert into tmp ([a]) values ('x; y [z] \"q\" -- /*')", "insert tmp (a) (x; y [z] \"q\" -- /*)"},
      // A value written to break out of its quotes stays one value.
      {"insert into tmp ([a]) values ('''); drop table tmp; --')", "insert tmp (a) ('); drop table tmp; --)"},
      {"insert into tmp ([a]) values ('line\r\nbreak')", "insert tmp (a) (line\r\nbreak)"},
      {"SELECT * INTO [Excel 8.0;Database=C:\\cards\\1.xls].[Sheet1] FROM tmp", "export C:\\cards\\1.xls > Sheet1 < tmp"},
      {"select*into [excel 8.0;DATABASE=/a b/c.xls].Data from [tmp]", "export /a b/c.xls > Data < tmp"},
      // A folder name may hold "]." itself; the sheet part is what comes after the last one.
      {"SELECT * INTO [Excel 8.0;Database=/x].y/z.xls].[Sheet1] FROM tmp", "export /x].y/z.xls > Sheet1 < tmp"},
      {"SELECT * INTO [Excel 8.0;Database=/z.xls].[] FROM tmp", "export /z.xls >  < tmp"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<jet_sql::Statement> st = jet_sql::parse_statement(c.sql, &error);
    ASSERT_TRUE(st) << c.sql << ": " << error;
    EXPECT_EQ(describe(*st), c.parts) << c.sql;
  }
}

// The parser wants one whole statement with nothing after it, not even a semicolon, and as many
// values as columns. An insert with empty lists is refused here, while "create table tmp ()"
// parses and is left for the database to refuse. Each refusal must also fill in the error text.
TEST(JetSqlTest, RefusesEverythingElse) {
  for (const char* sql : {
           "", "drop tmp", "droptable tmp", "drop table", "drop table tmp;", "drop table tmp, other",
           "drop table [tmp", "create table tmp", "create table tmp ([a] text", "create table tmp ([a])",
           "create table tmp ([a] integer)", "create table tmp ([a] text,)", "create table tmp ([a] text; drop)",
           "insert into tmp values ('x')", "insert into tmp () values ()", "insert into tmp ([a]) values (1)",
           "insert into tmp ([a]) values ('x)", "insert into tmp ([a],[b]) values ('x')",
           "insert into tmp ([a]) values ('x','y')", "insert into tmp ([a]) values ('x'); drop table tmp",
           "insert into tmp ([a) values ('x')", "update tmp set a = 'x'", "SELECT * FROM tmp",
           "SELECT * INTO tmp2 FROM tmp", "SELECT * INTO [Excel 8.0;Database=/x.xls] FROM tmp",
           "SELECT * INTO [Excel 8.0;Database=/x.xls].[Sheet1] FROM", "SELECT * INTO [Excel 8.0;Database=/x.xls].[Sheet1]",
           "SELECT * INTO [Excel 8.0;Database=/x.xls].[Sheet1] FROM tmp WHERE 1",
           "SELECT * INTO [Text;Database=/x].[Sheet1] FROM tmp"}) {
    std::string error;
    EXPECT_FALSE(jet_sql::parse_statement(sql, &error)) << sql;
    EXPECT_FALSE(error.empty()) << sql;
  }
}

// A connection to a fresh copy of the embedded template in a folder of its own.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_database(); }

  // Closes first, because the file under the connection is about to be overwritten; on the first
  // call nothing is open yet and the close does nothing. Overwriting with the template drops
  // whatever tables a test had made. A failed ASSERT here leaves this helper, not the test that
  // called it.
  void fresh_database() {
    db.close_database();
    std::string bytes = inflate_template(embedded_template_block());
    ASSERT_FALSE(bytes.empty());
    spit(db_path, bytes);
    ASSERT_TRUE(db.open_database(gbk(db_path))) << db.last_error();
  }

  // Test texts are UTF-8 while the connection takes GBK statements, so the conversion happens in
  // this one place.
  bool run(std::string_view utf8) { return db.execute_statement(gbk(utf8)); }

  // The sheet and table are pasted in as they stand, so a caller brings its own brackets and
  // doubled ]. That lets tests pass bare, quoted and unacceptable names alike.
  bool export_to(const std::string& path, const std::string& sheet = "[Sheet1]", const std::string& table = "tmp") {
    return run("SELECT * INTO [Excel 8.0;Database=" + path + "]." + sheet + " FROM " + table);
  }

  // Must stay the first member: the two paths below are built from it, and members are destroyed
  // in reverse, so the connection is gone before the folder is removed.
  TempDir dir;
  std::string db_path = dir.file("db.tmp");
  std::string book = dir.file("book.xls");
  DatabaseConnection db;
};

TEST_F(DatabaseTest, RowsInsertedInTheTransactionReachTheWorkbookUnchanged) {
  // A failed drop must leave the connection usable, as the create that follows shows.
  EXPECT_FALSE(run("drop table tmp")) << "the template holds no table";
  ASSERT_TRUE(run("create table tmp ([卡号] text,[密码] text)")) << db.last_error();
  ASSERT_TRUE(db.begin_transaction()) << db.last_error();
  const Rows data = {
      {"123456789", "ABCDEF012345"},
      {"O'Brien", "it''s"},
      {"a]b[c]", "x; y -- z"},
      {"'); drop table tmp; --", "中文密码"},
      {"", "only the second"},
      {"tab\there", "line\r\nbreak"},
  };
  for (const auto& row : data) {
    // Doubles each quote and wraps the value: O'Brien becomes 'O''Brien', and it''s becomes
    // 'it''''s', which has to come back with its two quotes and not one.
    auto quoted = [](const std::string& v) { return "'" + std::string(replace_all(v, "'", "''")) + "'"; };
    ASSERT_TRUE(run("insert into tmp ([卡号],[密码]) values (" + quoted(row[0]) + "," + quoted(row[1]) + ")"))
        << db.last_error();
  }
  // Still inside the transaction: the workbook must see its rows.
  ASSERT_TRUE(export_to(book)) << db.last_error();
  ASSERT_TRUE(db.commit_transaction()) << db.last_error();

  std::optional<Sheet> sheet = read_workbook(book);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->sheet_names, std::vector<std::string>{"Sheet1"});
  Rows expected = {{"卡号", "密码"}};
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(sheet->rows, expected);
  EXPECT_EQ(sheet->warnings, "");
}

TEST_F(DatabaseTest, WorkbookReachesAFolderGbkCannotName) {
  const std::string folder = dir.file("søren");
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(run("create table tmp ([卡号] text)")) << db.last_error();
  ASSERT_TRUE(run("insert into tmp ([卡号]) values ('1')")) << db.last_error();
  const Text path = path_text_from_native(folder) + "\\" + gbk("卡.xls");
  ASSERT_TRUE(db.execute_statement("SELECT * INTO [Excel 8.0;Database=" + path + "].[Sheet1] FROM tmp"))
      << db.last_error();
  std::optional<Sheet> sheet = read_workbook(folder + "/卡.xls");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->rows, (Rows{{"卡号"}, {"1"}}));
}

// The names hold a bracket, double quotes, an SQL keyword and rowid, which SQLite gives a meaning
// of its own. Each has to end up as an ordinary column or table name.
TEST_F(DatabaseTest, NamesAreQuotedNotInterpreted) {
  ASSERT_TRUE(run("create table [t]]x\"] ([a]]b] text,[\"q\"] text,[select] text,[rowid] text)")) << db.last_error();
  // Lists the columns in the reverse of their creation order. The export follows the creation
  // order, so the values 4, 3, 2, 1 read back as 1, 2, 3, 4.
  ASSERT_TRUE(run("insert into [t]]x\"] ([rowid],[select],[\"q\"],[a]]b]) values ('4','3','2','1')")) << db.last_error();
  // The table name differs in case and still finds the table. The three columns left out come back
  // as empty texts.
  ASSERT_TRUE(run("insert into [T]]X\"] ([a]]b]) values ('second')")) << db.last_error();
  ASSERT_TRUE(export_to(book, "[Names]", "[t]]x\"]")) << db.last_error();
  std::optional<Sheet> sheet = read_workbook(book);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->rows, (Rows{{"a]b", "\"q\"", "select", "rowid"}, {"1", "2", "3", "4"}, {"second", "", "", ""}}));
}

// Most of these parse and fail in the database: a missing table or column, an empty column list, a
// repeated column, and a table name that differs from an existing one in case alone.
TEST_F(DatabaseTest, StatementsTheEngineRefuses) {
  struct Case {
    std::vector<std::string> before;
    std::string statement;
  } cases[] = {
      {{}, "drop table tmp"},
      {{}, "create table tmp ()"},
      {{}, "create table tmp ([a] text,[a] text)"},
      {{"create table tmp ([a] text)"}, "create table TMP ([b] text)"},
      {{}, "insert into tmp ([a]) values ('x')"},
      {{"create table tmp ([a] text)"}, "insert into tmp ([b]) values ('x')"},
      {{"create table tmp ([a] text)"}, "delete from tmp"},
  };
  for (const Case& c : cases) {
    // Each case starts from the bare template, so a table made for one cannot change the outcome
    // of the next.
    fresh_database();
    for (const std::string& s : c.before) ASSERT_TRUE(run(s)) << s << ": " << db.last_error();
    EXPECT_FALSE(run(c.statement)) << c.statement;
    EXPECT_FALSE(db.last_error().empty()) << c.statement;
    // A refused statement leaves the connection open for further ones.
    EXPECT_TRUE(db.is_open());
  }
  // The engine reads statements as C strings: a zero byte would cut this one short.
  const char with_zero[] = "insert into tmp ([a]) values ('x\0'); drop table tmp";
  // The explicit length keeps the embedded zero byte; sizeof also counts the closing terminator,
  // hence the minus one.
  EXPECT_FALSE(db.execute_statement(std::string(with_zero, sizeof with_zero - 1)));
  // Relies on the last case of the table above having created tmp with column a. A new case added
  // at the end must do the same.
  EXPECT_TRUE(run("insert into tmp ([a]) values ('still here')")) << db.last_error();
}

TEST_F(DatabaseTest, OpenCloseAndTransactionStates) {
  spit(dir.file("notes.txt"), std::string(5000, 'x'));
  std::filesystem::create_directory(dir.file("folder"));
  // An empty file is what a template that inflates to nothing leaves behind.
  spit(dir.file("empty.db"), "");
  // The connection is still open on the SetUp database when this loop starts, so the first failed
  // open also shows that the earlier database does not stay open behind it.
  for (const std::string& path : {dir.file("missing.db"), dir.file("notes.txt"), dir.file("folder"),
                                  dir.file("empty.db"), std::string()}) {
    EXPECT_FALSE(db.open_database(gbk(path))) << path;
    EXPECT_FALSE(db.is_open()) << path;
    EXPECT_FALSE(db.last_error().empty()) << path;
  }
  // Opening must not create a missing file, which SQLite does by default.
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.db")));
  EXPECT_FALSE(db.execute_statement("create table tmp ([a] text)"));
  EXPECT_FALSE(db.begin_transaction());
  EXPECT_FALSE(db.commit_transaction());
  // Closing a connection that is not open, twice over, must do no harm.
  db.close_database();
  db.close_database();

  // Closing with the transaction open discards it.
  ASSERT_TRUE(db.open_database(gbk(db_path))) << db.last_error();
  ASSERT_TRUE(run("create table tmp ([a] text)"));
  ASSERT_TRUE(db.begin_transaction());
  // Transactions do not nest. The refused second begin leaves the first one running, and the
  // insert below belongs to it.
  EXPECT_FALSE(db.begin_transaction());
  ASSERT_TRUE(run("insert into tmp ([a]) values ('uncommitted')"));
  db.close_database();
  ASSERT_TRUE(db.open_database(gbk(db_path))) << db.last_error();
  ASSERT_TRUE(export_to(book)) << db.last_error();
  std::optional<Sheet> sheet = read_workbook(book);
  ASSERT_TRUE(sheet);
  // The table was created before the transaction began and survives the close; the row inserted
  // inside it does not, so the header is all that remains.
  EXPECT_EQ(sheet->rows, (Rows{{"a"}}));
}

TEST_F(DatabaseTest, RelativeNameIsAFileNotAUri) {
  db.close_database();
  // "file:" would make SQLite read the name as a URI and open a database in memory.
  std::string name = "file:db.tmp?mode=memory";
  spit(dir.file(name), inflate_template(embedded_template_block()));
  // The name has to reach the connection in relative form, since an absolute path would no longer
  // start with "file:". That is why the test moves into the folder and remembers where it came
  // from.
  std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  // Results are kept in variables and asserted after the return to the old directory. An ASSERT
  // failing in between would leave the later tests running in a folder that is about to be
  // removed.
  bool opened = db.open_database(gbk(name));
  bool created = opened && run("create table tmp ([a] text)");
  db.close_database();
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  ASSERT_TRUE(created) << db.last_error();
  ASSERT_TRUE(db.open_database(gbk(dir.file(name))));
  // The table already exists in the file if the first create reached it. Had that create gone to a
  // database in memory, this one would succeed.
  EXPECT_FALSE(run("create table tmp ([a] text)")) << "the table was not written to the named file";
}

TEST_F(DatabaseTest, WorkbookStatementChecksTableAndSheetName) {
  ASSERT_TRUE(run("create table tmp ([a] text)"));
  ASSERT_TRUE(run("insert into tmp ([a]) values ('v')"));
  struct Case {
    std::string sheet;
    std::string table;
    const char* written_name;  // nullptr: the statement fails
  } cases[] = {
      {"[Sheet1]", "tmp", "Sheet1"},
      {"Data", "TMP", "Data"},
      {"[卡密 数据]", "tmp", "卡密 数据"},
      {"[" + std::string(31, 'n') + "]", "tmp", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
      {"[" + std::string(32, 'n') + "]", "tmp", nullptr},
      {"[]", "tmp", nullptr},
      {"[a:b]", "tmp", nullptr},
      {"[a*b]", "tmp", nullptr},
      {"[a?b]", "tmp", nullptr},
      {"[a/b]", "tmp", nullptr},
      {"[a\\b]", "tmp", nullptr},
      {"[a[b]", "tmp", nullptr},
      {"[a]]b]", "tmp", nullptr},
      {"['quoted]", "tmp", nullptr},
      {"[quoted']", "tmp", nullptr},
      {"[Sheet1]", "missing", nullptr},
  };
  for (const Case& c : cases) {
    // Clears the previous case's workbook, so that the existence check below speaks for this case
    // alone.
    std::filesystem::remove(book);
    bool ok = export_to(book, c.sheet, c.table);
    if (c.written_name == nullptr) {
      EXPECT_FALSE(ok) << c.sheet << " " << c.table;
      EXPECT_FALSE(db.last_error().empty());
      EXPECT_FALSE(std::filesystem::exists(book)) << c.sheet;
      continue;
    }
    ASSERT_TRUE(ok) << c.sheet << ": " << db.last_error();
    std::optional<Sheet> sheet = read_workbook(book);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->sheet_names, std::vector<std::string>{c.written_name});
    EXPECT_EQ(sheet->rows, (Rows{{"a"}, {"v"}}));
  }
}

TEST_F(DatabaseTest, SheetHoldsAtMost65535RowsAnd256Columns) {
  ASSERT_TRUE(run("create table tmp ([卡号] text,[密码] text)"));
  // One transaction around the inserts spares SQLite a commit to disk for each of the 65535 rows.
  ASSERT_TRUE(db.begin_transaction());
  for (int r = 0; r < 65535; ++r)
    ASSERT_TRUE(run("insert into tmp ([卡号],[密码]) values ('" + std::to_string(r) + "','p" + std::to_string(r % 100) + "')"));
  ASSERT_TRUE(export_to(book)) << db.last_error();
  std::optional<Sheet> sheet = read_workbook(book);
  ASSERT_TRUE(sheet);
  // 65535 rows and the header fill the 65536 rows a sheet of this format has.
  ASSERT_EQ(sheet->rows.size(), 65536u);
  EXPECT_EQ(sheet->rows[1], (std::vector<std::string>{"0", "p0"}));
  EXPECT_EQ(sheet->rows[65535], (std::vector<std::string>{"65534", "p34"}));
  // Two column names, 65535 different numbers and the hundred texts p0 to p99, which repeat
  // through the rows: 65637 entries.
  EXPECT_EQ(sheet->shared_strings, 2 + 65535 + 100);

  std::string other = dir.file("other.xls");
  // The database takes the row without complaint; it is the export that finds 65536 data rows one
  // too many for the sheet.
  ASSERT_TRUE(run("insert into tmp ([卡号],[密码]) values ('one','too many')"));
  EXPECT_FALSE(export_to(other));
  EXPECT_FALSE(std::filesystem::exists(other));

  for (int columns : {256, 257}) {
    // Closes with the transaction above still open, which discards its rows before the file is
    // replaced.
    fresh_database();
    std::string defs, names, values;
    for (int c = 0; c < columns; ++c) {
      defs += (c ? "," : "") + std::string("[c") + std::to_string(c) + "] text";
      names += (c ? "," : "") + std::string("[c") + std::to_string(c) + "]";
      values += (c ? "," : "") + std::string("'") + std::to_string(c) + "'";
    }
    ASSERT_TRUE(run("create table tmp (" + defs + ")")) << db.last_error();
    ASSERT_TRUE(run("insert into tmp (" + names + ") values (" + values + ")")) << db.last_error();
    std::string wide = dir.file("columns" + std::to_string(columns) + ".xls");
    // 256 columns export and 257 do not, and the refused export must leave no file behind.
    EXPECT_EQ(export_to(wide), columns == 256) << columns;
    EXPECT_EQ(std::filesystem::exists(wide), columns == 256) << columns;
  }
  sheet = read_workbook(dir.file("columns256.xls"));
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->rows.size(), 2u);
  ASSERT_EQ(sheet->rows[1].size(), 256u);
  EXPECT_EQ(sheet->rows[0][255], "c255");
  EXPECT_EQ(sheet->rows[1][255], "255");
}

TEST_F(DatabaseTest, ExistingWorkbookIsReplacedAndKeptOnFailure) {
  spit(book, "an older file that is no workbook");
  ASSERT_TRUE(run("create table tmp ([a] text)"));
  ASSERT_TRUE(run("insert into tmp ([a]) values ('new')"));
  ASSERT_TRUE(export_to(book)) << db.last_error();
  std::string written = slurp(book);
  // The bad sheet name makes the export fail after a good one. The bytes compared next show that
  // the earlier workbook is neither removed nor cut short.
  EXPECT_FALSE(export_to(book, "[bad:name]"));
  EXPECT_EQ(slurp(book), written);
  std::optional<Sheet> sheet = read_workbook(book);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->rows, (Rows{{"a"}, {"new"}}));
  // Looks for leftovers of either export, such as a temporary file. The names are sorted because a
  // directory is listed in no fixed order.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"book.xls", "db.tmp"}));
}

TEST(WorkbookWriterTest, LargeStringTableAcrossContinueRecords) {
  std::vector<std::string> header = {"卡号", "密码"};
  Rows rows;
  // Even rows hold texts whose characters fit in one byte, odd rows texts that need two, so the
  // string table alternates between both kinds. 20000 rows with two distinct texts each give 40000
  // entries.
  for (int i = 0; i < 20000; ++i) {
    std::string n = std::to_string(i);
    rows.push_back({"card-" + n, i % 2 ? "卡密" + n + "号" : "pass é " + n});
  }
  std::string smiles;
  for (int i = 0; i < 5000; ++i) smiles += "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units each
  std::string chinese;
  for (int i = 0; i < 9000; ++i) chinese += "中";
  rows.push_back({std::string(10000, 'x'), chinese});
  // The leading "a" shifts the surrogate pairs by one unit against those of the second text, so a
  // split between records meets them at both an even and an odd position.
  rows.push_back({"a" + smiles, smiles + "b"});
  // The longest text a cell can hold, 32767 units; one more is refused in the next test.
  rows.push_back({std::string(32767, 'y'), ""});
  rows.push_back({"card-1", "card-1"});  // texts seen before share their entry

  std::string error;
  std::optional<std::string> bytes = build_workbook("Sheet1", header, rows, &error);
  ASSERT_TRUE(bytes) << error;
  TempDir dir;
  spit(dir.file("big.xls"), *bytes);
  std::optional<Sheet> sheet = read_workbook(dir.file("big.xls"));
  ASSERT_TRUE(sheet);
  Rows expected = {header};
  expected.insert(expected.end(), rows.begin(), rows.end());
  EXPECT_EQ(sheet->rows, expected);
  // Two column names, 40000 card texts and the five long ones. The empty cell takes no entry
  // though it reads back as an empty text, and both card-1 cells reuse an existing one.
  EXPECT_EQ(sheet->shared_strings, 2 + 40000 + 5);
  EXPECT_EQ(sheet->warnings, "");
}

// Most cases lie one past a limit that other tests reach: 32767 units, 65535 data rows, 256
// columns. The row of 257 cells stands under a single column name, so the width has to be checked
// for the rows as well as for the header.
TEST(WorkbookWriterTest, RefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* what;
    std::string sheet;
    std::vector<std::string> header;
    Rows rows;
  } cases[] = {
      {"text of 32768 units", "S", {"a"}, {{std::string(32768, 'y')}}},
      {"column name of 32768 units", "S", {std::string(16384, 'y') + std::string(16384, 'z')}, {}},
      {"65536 data rows", "S", {"a"}, Rows(65536, {"v"})},
      {"257 columns", "S", std::vector<std::string>(257, "c"), {}},
      {"257 cells in a row", "S", {"a"}, {std::vector<std::string>(257, "v")}},
      {"empty sheet name", "", {"a"}, {}},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(build_workbook(c.sheet, c.header, c.rows, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// The stream goes to a file of its own, which leaves stdout for the reader's log: any output at
// all means that the reader found something to remark on.
const char* kReadStream = R"(
import io, sys, xlrd.compdoc
log = io.StringIO()
doc = xlrd.compdoc.CompDoc(open(sys.argv[1], 'rb').read(), logfile=log)
open(sys.argv[2], 'wb').write(doc.get_named_stream('Workbook'))
sys.stdout.write(log.getvalue())
)";

TEST(CompoundFileTest, StreamsOfEverySizeReadBack) {
  // The sizes are a single byte, exactly the mini-stream cutoff, one byte past it, and a large
  // stream that does not end on a sector boundary.
  TempDir dir;
  // 8 MB needs more FAT sectors than the header lists, so DIFAT sectors too.
  for (size_t size : {size_t{1}, size_t{4096}, size_t{4097}, size_t{8} * 1024 * 1024 + 77}) {
    std::string stream(size, '\0');
    uint32_t x = 12345;
    // A fixed start value makes the same bytes on each run, and unsigned overflow wraps by
    // definition. Varied content shows up sectors chained in the wrong order, which a constant
    // fill would hide.
    for (char& c : stream) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    std::string error;
    std::optional<std::string> file = build_compound_file("Workbook", stream, &error);
    ASSERT_TRUE(file) << error;
    // The header takes 512 bytes and the rest must be whole 512-byte sectors.
    EXPECT_EQ((file->size() - 512) % 512, 0u);
    uint32_t difat_sectors = 0;
    std::memcpy(&difat_sectors, file->data() + 0x48, 4);
    // The header has room for 109 FAT sectors of 128 entries, which covers 109 * 128 * 512 =
    // 7143424 bytes. The 7 MB threshold lies just above that, so of these sizes the 8 MB one alone
    // needs DIFAT sectors.
    EXPECT_EQ(difat_sectors > 0, size > 7 * 1024 * 1024) << size;
    spit(dir.file("f.cfb"), *file);
    std::optional<std::string> log = run_python(kReadStream, {QString::fromStdString(dir.file("f.cfb")),
                                                              QString::fromStdString(dir.file("s.bin"))});
    ASSERT_TRUE(log);
    EXPECT_EQ(*log, "") << size;
    // Short streams are padded to the mini-stream cutoff with zero bytes.
    std::string back = slurp(dir.file("s.bin"));
    ASSERT_EQ(back.size(), std::max<size_t>(size, 4096)) << size;
    // Compares inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(back.substr(0, size) == stream) << size;
    EXPECT_EQ(back.find_first_not_of('\0', size), std::string::npos) << size;
  }
}

// The records of the Workbook stream, byte for byte, for a two-row sheet whose third
// text does not fit the SST record. The stream is taken out of the file by xlrd's
// compound-file reader, so the container is checked apart from the records.
struct Record {
  uint16_t id;
  std::string data;
};

std::vector<Record> workbook_records(const std::string& xls) {
  TempDir dir;
  spit(dir.file("g.xls"), xls);
  std::optional<std::string> log =
      run_python(kReadStream, {QString::fromStdString(dir.file("g.xls")), QString::fromStdString(dir.file("s.bin"))});
  if (!log) return {};
  const std::string stream = slurp(dir.file("s.bin"));
  std::vector<Record> records;
  int eofs = 0;
  for (size_t at = 0; eofs < 2 && at + 4 <= stream.size();) {
    auto u16 = [&](size_t i) { return static_cast<uint16_t>(uint8_t(stream[i]) | uint8_t(stream[i + 1]) << 8); };
    const uint16_t id = u16(at), length = u16(at + 2);
    records.push_back({id, stream.substr(at + 4, length)});
    if (id == 0x000A) ++eofs;
    at += 4 + length;
  }
  return records;
}

// Little-endian pieces of an expected record.
struct Bytes {
  std::string s;
  Bytes& u8(uint8_t v) { return s.push_back(static_cast<char>(v)), *this; }
  Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& text(std::string_view t) { return s.append(t), *this; }
  Bytes& repeat(size_t n, std::string_view unit) {
    for (size_t i = 0; i < n; ++i) s.append(unit);
    return *this;
  }
};

std::string bof(uint16_t stream_type) {
  return Bytes().u16(0x0600).u16(stream_type).u16(0x0DBB).u16(0x07CC).u32(0).u32(6).s;
}

TEST(WorkbookWriterTest, RecordsOfATwoRowSheetByteForByte) {
  // The SST record holds 8224 bytes: 8 of counts, 7 each for 卡号 and 密码 (UTF-16), 3
  // of the long text's header, leaving 8199 for its characters.
  struct Case {
    const char* what;
    std::string long_text;
    std::string sst_tail;       // the long text's characters inside the SST record
    std::string continue_head;  // the flag byte and the rest of the long text
    uint16_t long_units;
    size_t sst_size;
  } cases[] = {
      {"one-byte characters", std::string(8300, 'x'), std::string(8199, 'x'), Bytes().u8(0).repeat(101, "x").s, 8300, 8224},
      // 4098 × 中 and U+1F600: the pair would straddle the record end at unit 4099,
      // so it moves whole into the CONTINUE, whose flag says UTF-16 again, and the
      // SST record ends 3 bytes short.
      {"a surrogate pair at the record end", [] {
         std::string t;
         for (int i = 0; i < 4098; ++i) t += "中";
         return t + "\xF0\x9F\x98\x80" "z";
       }(),
       Bytes().repeat(4098, "\x2D\x4E").s, Bytes().u8(1).u16(0xD83D).u16(0xDE00).u16('z').s, 4101,
       8221},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    std::optional<std::string> xls = build_workbook("Sheet1", {"卡号", "密码"}, {{c.long_text, "ab"}}, &error);
    ASSERT_TRUE(xls) << error;
    std::vector<Record> records = workbook_records(*xls);

    std::vector<uint16_t> ids;
    for (const Record& r : records) ids.push_back(r.id);
    std::vector<uint16_t> expected_ids = {0x0809, 0x0042, 0x003D};
    expected_ids.insert(expected_ids.end(), 5, 0x0031);
    expected_ids.insert(expected_ids.end(), 16, 0x00E0);
    expected_ids.insert(expected_ids.end(), {0x0293, 0x0085, 0x00FC, 0x003C, 0x00FF, 0x000A,  // globals
                                             0x0809, 0x0081, 0x0200, 0x00FD, 0x00FD, 0x00FD, 0x00FD, 0x023E, 0x000A});
    ASSERT_EQ(ids, expected_ids);

    size_t sheet_bof = 0;  // stream offset of the sheet's BOF
    for (size_t i = 0; i < 30; ++i) sheet_bof += 4 + records[i].data.size();
    EXPECT_EQ(records[0].data, bof(0x0005));
    EXPECT_EQ(records[25].data, Bytes().u32(static_cast<uint32_t>(sheet_bof)).u8(0).u8(0).u8(6).u8(0).text("Sheet1").s);

    const std::string sst = Bytes()
                                .u32(4)
                                .u32(4)
                                .u16(2).u8(1).u16(0x5361).u16(0x53F7)   // 卡号
                                .u16(2).u8(1).u16(0x5BC6).u16(0x7801)   // 密码
                                .u16(c.long_units).u8(c.long_text.size() == c.long_units ? 0 : 1)
                                .text(c.sst_tail)
                                .s;
    EXPECT_EQ(sst.size(), c.sst_size);
    EXPECT_TRUE(records[26].data == sst) << "SST differs";
    // "ab", the fourth text, follows the long one in the same CONTINUE.
    EXPECT_TRUE(records[27].data == Bytes().text(c.continue_head).u16(2).u8(0).text("ab").s) << "CONTINUE differs";
    EXPECT_EQ(records[29].data, "");

    EXPECT_EQ(records[30].data, bof(0x0010));
    EXPECT_EQ(records[32].data, Bytes().u32(0).u32(2).u16(0).u16(2).u16(0).s);  // DIMENSIONS
    for (uint16_t i = 0; i < 4; ++i)
      EXPECT_EQ(records[33 + i].data, Bytes().u16(i / 2).u16(i % 2).u16(15).u32(i).s) << "LABELSST " << i;
    EXPECT_EQ(records[38].data, "");
  }
}

TEST(TemplateBlockTest, EmbeddedBlockHoldsAnEmptyDatabase) {
  std::string_view block = embedded_template_block();
  // Stops the test before the size field at bytes 4 to 7 is read from a block too short to have
  // one.
  ASSERT_GE(block.size(), 8u);
  std::string database = inflate_template(block);
  uint32_t size_field = 0;
  std::memcpy(&size_field, block.data() + 4, 4);
  EXPECT_EQ(database.size(), size_field);
  // The length is given because the signature's sixteenth byte is a zero, which a plain C string
  // would drop.
  EXPECT_EQ(database.substr(0, 16), std::string("SQLite format 3\0", 16));
}

TEST(TemplateBlockTest, DamagedBlocksYieldNothing) {
  std::string content;
  // The largest product, 99999 * 7919 = 791892081, still fits an int.
  for (int i = 0; i < 100000; ++i) content += static_cast<char>((i * 7919) % 251);
  const std::string good = make_template_block(content);
  // The undamaged block has to inflate first; otherwise the empty results below would prove
  // nothing about the damage.
  ASSERT_EQ(inflate_template(good), content);
  // A four-byte tag comes first, then the content's size with the low byte first: A0 86 01 00 is
  // 0x000186A0, or 100000.
  ASSERT_EQ(good.substr(0, 8), std::string("\x0D\x0F\x3E\x03\xA0\x86\x01\x00", 8));

  // Works on a copy, so each case carries a single damaged byte. A delta of 0x70 on byte 7, the
  // top of the size field, claims 0x700186A0 bytes, close to 1.9 billion.
  auto changed = [&](size_t at, char delta) {
    std::string b = good;
    b[at] = static_cast<char>(b[at] + delta);
    return b;
  };
  struct Case {
    const char* what;
    std::string block;
  } cases[] = {
      {"wrong tag", changed(0, 1)},
      {"size field one more", changed(4, 1)},
      {"size field one less", changed(4, -1)},
      {"size field far too large", changed(7, 0x70)},
      {"damaged deflate data", changed(good.size() / 2, 0x55)},
      {"wrong checksum", changed(good.size() - 1, 1)},
      {"truncated stream", good.substr(0, good.size() - 1)},
      {"bytes after the stream", good + "x"},
      {"header only", good.substr(0, 8)},
      {"shorter than the header", good.substr(0, 5)},
      {"empty", ""},
  };
  // Damage of each kind gives an empty string, never a part of the content that happened to
  // inflate before the fault was met.
  for (const Case& c : cases) EXPECT_EQ(inflate_template(c.block), "") << c.what;
}

}  // namespace

// An export killed inside its transaction leaves the journal of its rows beside
// db.tmp; it goes only once no live connection holds the database.
TEST_F(DatabaseTest, JournalOfAKilledTransactionIsRemovedOnlyOnceItsWriterIsGone) {
  db.close_database();
  EXPECT_TRUE(remove_stale_journal(gbk(db_path))) << "no journal at all";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t writer = fork();
  if (writer == 0) {
    DatabaseConnection child;
    bool ok = child.open_database(gbk(db_path)) && child.execute_statement("create table tmp ([a] text)") &&
              child.begin_transaction() && child.execute_statement("insert into tmp ([a]) values ('123456789')");
    char byte = ok ? '1' : '0';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  EXPECT_EQ(byte, '1');
  const std::string journal = db_path + "-journal";
  ASSERT_TRUE(std::filesystem::exists(journal));

  EXPECT_FALSE(remove_stale_journal(gbk(db_path)));
  EXPECT_TRUE(std::filesystem::exists(journal)) << "a live writer's journal was removed";

  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_TRUE(remove_stale_journal(gbk(db_path)));
  EXPECT_FALSE(std::filesystem::exists(journal));
  ASSERT_TRUE(db.open_database(gbk(db_path))) << db.last_error();
}
