// Export of a list view to a workbook through the temporary database, read back by
// xlrd, a reader that shares no code with ours.

#include <sqlite3.h>

#include "export/list_export.h"
#include "helpers/generator_page.h"
#include "workbook/database.h"
#include "workbook/template_block.h"

using namespace generator_test;
using platform::gbk;

namespace {

class ListExportTest : public GeneratorPageTest {
 protected:
  std::string workbook_path() const { return run_dir_ + "/cards.xls"; }

  bool export_cards(const std::optional<std::vector<int32_t>>& columns = std::nullopt,
                    const std::optional<platform::Text>& sheet = std::nullopt) {
    return export_list_to_workbook(kCardList, columns, gbk(workbook_path()), sheet, std::nullopt);
  }

  // Rows of table tmp in the temporary database, or -1 when it cannot be read.
  int64_t rows_in_temporary_table() const {
    sqlite3* db = nullptr;
    int64_t rows = -1;
    if (sqlite3_open_v2((temp_dir_ + "/db.tmp").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT count(*) FROM tmp", -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        rows = sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
  }
};

const Rows kAwkwardRows = {
    {"1'2", "''"},
    {"[a]", "]]b["},
    {"x;y", "'); drop table tmp; --"},
    {"卡号甲", "密码，乙"},
    {"", "empty number"},
    {"tab\there", "line\r\nbreak"},
};

Rows with_header(const Rows& rows, std::vector<std::string> header = {"卡号", "密码"}) {
  Rows all = {header};
  all.insert(all.end(), rows.begin(), rows.end());
  return all;
}

TEST_F(ListExportTest, EveryRowReachesTheSheetUnchanged) {
  fill_list(kAwkwardRows);
  ASSERT_TRUE(export_cards());
  std::optional<Workbook> book = read_workbook(workbook_path());
  ASSERT_TRUE(book);
  EXPECT_EQ(book->sheet_names, std::vector<std::string>{"Sheet1"});
  EXPECT_EQ(book->rows, with_header(kAwkwardRows));
  // The host window lives only during the export.
  EXPECT_FALSE(toolkit::is_window_open("ExportHostWindow"));
}

// The engine takes no statement with a zero byte in it, rather than read a cut one:
// the row's insert fails, and so does the export, leaving no workbook.
TEST_F(ListExportTest, ZeroByteInACellFailsTheExport) {
  fill_list({{"ok", "fine"}, {"b", "c"}});
  toolkit::set_cell_text(kCardList, 0, 1, std::string("a\0'); drop table tmp; --", 24));
  EXPECT_FALSE(export_cards());
  EXPECT_FALSE(std::filesystem::exists(workbook_path()));
  EXPECT_FALSE(toolkit::is_window_open("ExportHostWindow"));
}

TEST_F(ListExportTest, ColumnListAndSheetName) {
  fill_list({{"n1", "p1"}, {"n2", "p2"}});
  struct Case {
    const char* name;
    std::optional<std::vector<int32_t>> columns;
    std::optional<std::string> sheet;
    bool result;
    std::string sheet_name;
    Rows rows;
  };
  const Case cases[] = {
      {"reordered", std::vector<int32_t>{1, 0}, std::nullopt, true, "Sheet1",
       {{"密码", "卡号"}, {"p1", "n1"}, {"p2", "n2"}}},
      {"one column", std::vector<int32_t>{1}, std::nullopt, true, "Sheet1", {{"密码"}, {"p1"}, {"p2"}}},
      {"named sheet", std::nullopt, "[卡密]", true, "卡密", with_header({{"n1", "p1"}, {"n2", "p2"}})},
      // A table of no columns and a sheet of no name are the engine's to refuse.
      {"empty column list", std::vector<int32_t>{}, std::nullopt, false, "", {}},
      {"empty sheet name", std::nullopt, "", false, "", {}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(workbook_path());
    std::optional<platform::Text> sheet;
    if (c.sheet) sheet = gbk(*c.sheet);
    EXPECT_EQ(export_cards(c.columns, sheet), c.result) << c.name;
    EXPECT_FALSE(toolkit::is_window_open("ExportHostWindow")) << c.name;
    if (!c.result) {
      EXPECT_FALSE(std::filesystem::exists(workbook_path())) << c.name;
      continue;
    }
    std::optional<Workbook> book = read_workbook(workbook_path());
    ASSERT_TRUE(book) << c.name;
    EXPECT_EQ(book->sheet_names, std::vector<std::string>{c.sheet_name}) << c.name;
    EXPECT_EQ(book->rows, c.rows) << c.name;
  }
}

TEST_F(ListExportTest, EmptyListGivesAHeaderOnlySheet) {
  ASSERT_TRUE(export_cards());
  std::optional<Workbook> book = read_workbook(workbook_path());
  ASSERT_TRUE(book);
  EXPECT_EQ(book->rows, (Rows{{"卡号", "密码"}}));
}

TEST_F(ListExportTest, MoreRowsThanASheetHoldsFailWithNoFile) {
  for (int i = 0; i < 65536; ++i) {
    toolkit::append_row(kCardList);
    toolkit::set_cell_text(kCardList, i, 0, std::to_string(i));
  }
  EXPECT_FALSE(export_cards());
  EXPECT_FALSE(std::filesystem::exists(workbook_path()));
  EXPECT_FALSE(toolkit::is_window_open("ExportHostWindow"));
}

// "db.tmp" is a fresh copy of the template at every export, whatever stood there.
TEST_F(ListExportTest, TemporaryDatabaseIsReplacedByAFreshCopy) {
  const std::string template_bytes = workbook::inflate_template(workbook::embedded_template_block());
  ASSERT_FALSE(template_bytes.empty());
  ASSERT_TRUE(platform::write_file(temp_dir_ + "/db.tmp", "not a database"));
  fill_list({{"1", "a"}, {"2", "b"}, {"3", "c"}});
  ASSERT_TRUE(export_cards());
  EXPECT_EQ(rows_in_temporary_table(), 3);

  toolkit::delete_all_rows(kCardList);
  fill_list({{"9", "z"}});
  ASSERT_TRUE(export_cards());
  EXPECT_EQ(rows_in_temporary_table(), 1);
  std::optional<Workbook> book = read_workbook(workbook_path());
  ASSERT_TRUE(book);
  EXPECT_EQ(book->rows, with_header({{"9", "z"}}));
}

TEST_F(ListExportTest, TemporaryFolderWithOrWithoutTrailingSeparator) {
  fill_list({{"1", "a"}});
  for (const std::string& folder : {temp_dir_, temp_dir_ + "/", temp_dir_ + "\\"}) {
    std::filesystem::remove(temp_dir_ + "/db.tmp");
    platform::set_special_folder_for_tests(11, gbk(folder));
    EXPECT_TRUE(export_cards()) << folder;
    EXPECT_EQ(rows_in_temporary_table(), 1) << folder;
  }
}

// A temporary folder that cannot take "db.tmp": false before any statement, so no
// workbook either.
TEST_F(ListExportTest, UnwritableTemporaryFolderFailsBeforeAnyStatement) {
  fill_list({{"1", "a"}});
  ASSERT_TRUE(platform::write_file(temp_dir_ + "/blocker", "x"));
  const bool root_had_db_tmp = std::filesystem::exists("/db.tmp");
  for (const std::string& folder : {temp_dir_ + "/blocker", std::string()}) {
    platform::set_special_folder_for_tests(11, gbk(folder));
    EXPECT_FALSE(export_cards()) << folder;
    EXPECT_FALSE(std::filesystem::exists(workbook_path())) << folder;
    EXPECT_FALSE(toolkit::is_window_open("ExportHostWindow")) << folder;
  }
  // A folder that could not be made must not send the file to the root.
  if (!root_had_db_tmp) {
    EXPECT_FALSE(std::filesystem::exists("/db.tmp"));
  }
}

// Titles and texts as the statements carry them: no "]" ends an identifier early and
// no "'" a value, so what the engine stores is exactly the title and the text.
TEST_F(ListExportTest, BracketedTitlesAndQuotedValuesKeepTheirText) {
  // 乚 is 81 5D in GBK: its second byte looks like "]" but is none.
  const std::vector<std::string> titles = {"x]y", "[z", "a]]b", "卡号;'", "乚]"};
  const std::vector<std::string> values = {"it's", "]'", "'); drop table tmp; --", "甲]", "乚"};
  platform::Text names, definitions, quoted;
  for (size_t i = 0; i < titles.size(); ++i) {
    const char* sep = i ? "," : "";
    names += sep + bracketed_identifier(gbk(titles[i]));
    definitions += sep + bracketed_identifier(gbk(titles[i])) + " text";
    quoted += sep + quoted_value(gbk(values[i]));
  }
  workbook::DatabaseConnection db;
  const std::string path = temp_dir_ + "/pieces.db";
  ASSERT_TRUE(platform::write_file(path, workbook::inflate_template(workbook::embedded_template_block())));
  ASSERT_TRUE(db.open_database(gbk(path)));
  ASSERT_TRUE(db.execute_statement("create table tmp (" + definitions + ")")) << db.last_error();
  ASSERT_TRUE(db.execute_statement("insert into tmp (" + names + ") values (" + quoted + ")")) << db.last_error();
  ASSERT_TRUE(db.execute_statement("SELECT * INTO [Excel 8.0;Database=" + gbk(workbook_path()) + "].[Sheet1] FROM tmp"))
      << db.last_error();
  std::optional<Workbook> book = read_workbook(workbook_path());
  ASSERT_TRUE(book);
  EXPECT_EQ(book->rows, (Rows{titles, values}));
}

// A lead byte with no second byte after it is a character of its own: a quote or "]"
// right after it is doubled like any other, so the value and the title stay whole.
TEST_F(ListExportTest, QuoteAfterAStrayLeadByteIsDoubled) {
  EXPECT_EQ(quoted_value("\x81'"), "'\x81'''");
  EXPECT_EQ(bracketed_identifier("\x81]"), "[\x81]]");  // 81 5D is one character
  EXPECT_EQ(bracketed_identifier("\x81\x7F]"), "[\x81\x7F]]]");

  workbook::DatabaseConnection db;
  const std::string path = temp_dir_ + "/stray.db";
  ASSERT_TRUE(platform::write_file(path, workbook::inflate_template(workbook::embedded_template_block())));
  ASSERT_TRUE(db.open_database(gbk(path)));
  ASSERT_TRUE(db.execute_statement("create table tmp ([a] text)")) << db.last_error();
  ASSERT_TRUE(db.execute_statement("insert into tmp ([a]) values (" + quoted_value("\x81'); drop table tmp; --") + ")"))
      << db.last_error();
  ASSERT_TRUE(db.execute_statement("SELECT * INTO [Excel 8.0;Database=" + gbk(workbook_path()) + "].[Sheet1] FROM tmp"))
      << db.last_error();
  std::optional<Workbook> book = read_workbook(workbook_path());
  ASSERT_TRUE(book);
  // The stray byte reaches the sheet as the replacement character.
  EXPECT_EQ(book->rows, (Rows{{"a"}, {"\xEF\xBF\xBD'); drop table tmp; --"}}));
}

}  // namespace
