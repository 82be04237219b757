// The largest sheet the workbook holds, 65,535 card pairs, should export in well
// under a second: once through the writer alone, once along the whole road through
// the database connection (create, one insert per row in one transaction, then the
// workbook statement).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "workbook/database.h"
#include "platform/files.h"
#include "workbook/template_block.h"
#include "platform/text.h"
#include "workbook/xls_writer.h"

namespace {

// An .xls sheet has 65,536 rows, and the header takes one of them.
constexpr int kRows = 65535;

// Distinct texts of the generator's usual lengths: a 9-digit card number and a
// 12-character password.
std::string card_number(int i) {
  // The largest i, 65,534, gives 100458738, still nine digits, so substr cuts nothing off and the
  // numbers stay distinct.
  std::string s = std::to_string(100000000 + i * 7);
  return s.substr(0, 9);
}
std::string card_password(int i) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s(12, '0');
  // Unsigned arithmetic wraps, so a large product is well defined and scatters neighbouring values
  // of i.
  unsigned v = static_cast<unsigned>(i) * 2654435761u;
  // The remainder keeps the shift below the 32 bits of v: k = 9 shifts by 27, k = 10 by 1.
  for (int k = 0; k < 12; ++k) s[k] = kHex[(v >> ((k * 3) % 29)) & 15];
  // These five digits run from 10000 to 75534 and differ for every row, so the passwords are
  // distinct whatever the hexadecimal part holds.
  s.replace(0, 5, std::to_string(10000 + i % 90000));
  return s;
}

void BM_BuildWorkbook65535Rows(benchmark::State& state) {
  std::vector<std::string> header = {"卡号", "密码"};
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < kRows; ++i) rows.push_back({card_number(i), card_password(i)});
  size_t bytes = 0;
  for (auto _ : state) {
    std::string error;
    auto book = workbook::build_workbook("Sheet1", header, rows, &error);
    if (!book) state.SkipWithError(error.c_str());
    bytes = book ? book->size() : 0;
    benchmark::DoNotOptimize(book);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildWorkbook65535Rows)->Unit(benchmark::kMillisecond);

void BM_ExportThroughConnection65535Rows(benchmark::State& state) {
  char pattern[] = "/tmp/export-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const platform::Text db_path = platform::gbk(dir + "/db.tmp");
  const platform::Text book = platform::gbk(dir + "/book.xls");
  const std::string database = workbook::inflate_template(workbook::embedded_template_block());
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < kRows; ++i) pairs.emplace_back(card_number(i), card_password(i));

  for (auto _ : state) {
    workbook::DatabaseConnection db;
    if (!platform::write_file(db_path, database) || !db.open_database(db_path)) {
      state.SkipWithError("cannot prepare the database");
      break;
    }
    bool ok = db.execute_statement(platform::gbk("create table tmp ([卡号] text,[密码] text)"));
    db.begin_transaction();
    const platform::Text insert_head = platform::gbk("insert into tmp ([卡号],[密码]) values (");
    for (const auto& [number, password] : pairs)
      ok = ok && db.execute_statement(insert_head + "'" + number + "','" + password + "')");
    ok = ok && db.execute_statement("SELECT * INTO [Excel 8.0;Database=" + book + "].[Sheet1] FROM tmp");
    if (!ok) {
      state.SkipWithError(db.last_error().c_str());
      break;
    }
    db.commit_transaction();
    db.close_database();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ExportThroughConnection65535Rows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
