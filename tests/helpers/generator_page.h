#pragma once
// Shared by the generator's tests: MainWindow open on its generator page in a fresh
// run directory (with a remembered login, so the login window steps aside) and a fresh
// private temporary folder, plus a reader of workbooks that shares no code with ours.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "controls/MainWindow.h"
#include "generator/globals.h"
#include "app/program_start.h"
#include "platform/files.h"
#include "platform/text.h"
#include "test_support.h"
#include "toolkit/list_view.h"
#include "toolkit/testing.h"

namespace generator_test {

inline const toolkit::ControlRef kCardList{controls::MainWindow::超级列表框1};
inline const toolkit::ControlRef kNumberLength{controls::MainWindow::卡号长度};
inline const toolkit::ControlRef kPasswordLength{controls::MainWindow::卡密长度};
inline const toolkit::ControlRef kBatchSize{controls::MainWindow::生成数量};
inline const toolkit::ControlRef kWithLetters{controls::MainWindow::是否加入英文};
inline const toolkit::ControlRef kStatusLine{controls::MainWindow::重复检查};
inline const toolkit::ControlRef kOutputBox{controls::MainWindow::输出框};
inline const toolkit::ControlRef kSaveToFolder{controls::MainWindow::保存到目录};
inline const toolkit::ControlRef kExportXls{controls::MainWindow::导出XLS};

using Rows = std::vector<std::vector<std::string>>;  // UTF-8 cells

class GeneratorPageTest : public ::testing::Test {
 protected:
  // Order matters: the folder overrides, the login marker and the handlers must all be in place
  // before the window loads, since loading already runs page code that may use them.
  void SetUp() override {
    test_support::reset_toolkit();
    run_dir_ = test_support::make_temp_dir("zorvo-gen-run");
    temp_dir_ = test_support::make_temp_dir("zorvo-gen-tmp");
    ASSERT_FALSE(run_dir_.empty());
    ASSERT_FALSE(temp_dir_.empty());
    platform::set_run_directory_for_tests(run_dir_);
    platform::set_special_folder_for_tests(11, temp_dir_);
    std::filesystem::create_directories(run_dir_ + "/Revozar");
    ASSERT_TRUE(platform::write_file(run_dir_ + platform::gbk("/Revozar/验证成功"), ""));
    // These globals outlive the fixture, so values left by an earlier test in the same process
    // would leak into this one.
    current_card_number.clear();
    current_card_password.clear();
    duplicate_counter = 0;
    bind_all_handlers();
    toolkit::load_window("MainWindow", toolkit::Load::Modeless);
  }
  void TearDown() override {
    test_support::reset_toolkit();
    platform::set_run_directory_for_tests(std::nullopt);
    platform::set_special_folder_for_tests(11, std::nullopt);
    // A test may have made a folder read-only; deleting entries needs write and search permission
    // on the folder, and without it remove_all would throw.
    std::filesystem::permissions(run_dir_, std::filesystem::perms::owner_all);
    std::filesystem::permissions(temp_dir_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(run_dir_);
    std::filesystem::remove_all(temp_dir_);
  }

  // The files directly in the run directory, by name (UTF-8), the data folder aside.
  std::vector<std::string> files_in_run_dir() const {
    // Directory order is unspecified, so compare the result without relying on it.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(run_dir_))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    return names;
  }

  // Lengths and batch size are passed as text, so a test can also type empty or non-numeric input.
  static void set_page(const char* number_length, const char* password_length, const char* batch,
                       bool with_letters) {
    toolkit::set_text(kNumberLength, platform::gbk(number_length));
    toolkit::set_text(kPasswordLength, platform::gbk(password_length));
    toolkit::set_text(kBatchSize, platform::gbk(batch));
    toolkit::set_check_state(kWithLetters, with_letters ? 1 : 0);
  }

  // Adds to whatever the list already holds. With two rows present, the append makes the count 3
  // and the cells go to index 2.
  static void fill_list(const Rows& rows) {
    for (const auto& r : rows) {
      toolkit::append_row(kCardList);
      const int32_t last = toolkit::row_count(kCardList) - 1;
      for (size_t c = 0; c < r.size(); ++c)
        toolkit::set_cell_text(kCardList, last, static_cast<int32_t>(c), platform::gbk(r[c]));
    }
  }

  // Reads columns 0 and 1 only, so every returned row has exactly two cells, even if more were
  // filled in.
  static Rows list_rows() {
    Rows rows;
    for (int32_t r = 0; r < toolkit::row_count(kCardList); ++r)
      rows.push_back({platform::utf8_from_gbk(toolkit::cell_text(kCardList, r, 0)),
                      platform::utf8_from_gbk(toolkit::cell_text(kCardList, r, 1))});
    return rows;
  }

  std::string run_dir_;
  std::string temp_dir_;
};

struct Workbook {
  std::vector<std::string> sheet_names;
  Rows rows;  // of the first sheet
};

// Reads a workbook with xlrd (the system's Python); nothing, with a test failure,
// when it cannot.
inline std::optional<Workbook> read_workbook(const std::string& native_path) {
  // Text cells pass unchanged while numbers go through repr: a numeric 12 arrives as "12.0", a
  // text "12" as "12", so a wrong cell type shows in a comparison. json.dump escapes non-ASCII
  // characters, which keeps the output independent of the locale.
  static const char* kScript = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
json.dump({"sheets": book.sheet_names(),
           "rows": [[v if isinstance(v, str) else repr(v) for v in sheet.row_values(r)]
                    for r in range(sheet.nrows)]}, sys.stdout)
)";
  QProcess p;
  p.start("/usr/bin/python3", {"-c", kScript, QString::fromStdString(native_path)});
  // Waits up to five minutes. A Python that cannot start, a timeout, a crash and a script
  // exception all end here; the failure is non-fatal, so callers must check the optional before
  // using it.
  if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << "xlrd cannot read " << native_path << ": " << p.readAllStandardError().toStdString();
    return std::nullopt;
  }
  QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  Workbook w;
  for (const auto& n : o["sheets"].toArray()) w.sheet_names.push_back(n.toString().toStdString());
  for (const auto& r : o["rows"].toArray()) {
    auto& row = w.rows.emplace_back();
    for (const auto& c : r.toArray()) row.push_back(c.toString().toStdString());
  }
  return w;
}

}  // namespace generator_test
