// The output button: its two boxes, the rows it writes into the output box, and the
// card text file or workbook that the mode asks for.

#include <QTest>
#include <algorithm>

#include "controls/MainWindow.h"
#include "generator/card_output.h"
#include "helpers/generator_page.h"
#include "platform/clock.h"

using namespace generator_test;
using platform::gbk;

namespace {

const char* kNotice =
    "说明：\r\n生成前请自行查看是否将上一次的清空了\r\n出现重复导出情况概不负责\r\n这不算一种Bug，您是否已经清空了呢？";
const char* kTitle = "Zorvo DivoZar 出品";

class CardOutputTest : public GeneratorPageTest {
 protected:
  // Presses the button with the boxes answered in turn as given.
  static void press_output(std::vector<int> answers = {toolkit::kAnswerYes, toolkit::kAnswerYes}) {
    toolkit::clear_message_boxes_asked();
    for (int a : answers) toolkit::answer_next_message_box(a);
    QTest::mouseClick(toolkit::widget(controls::MainWindow::写到输出框), Qt::LeftButton);
  }
  static void set_mode(bool save, bool xls) {
    toolkit::set_check_state(kSaveToFolder, save ? 1 : 0);
    toolkit::set_check_state(kExportXls, xls ? 1 : 0);
  }
  static std::string output_text() { return platform::utf8_from_gbk(toolkit::text(kOutputBox)); }

  // Names in the run directory that begin and end as given.
  std::vector<std::string> files_like(const std::string& prefix, const std::string& suffix) const {
    std::vector<std::string> found;
    for (const std::string& name : files_in_run_dir())
      if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix))
        found.push_back(name);
    return found;
  }
  std::string read_run_file(const std::string& name) const {
    return platform::read_file(platform::gbk(run_dir_ + "/" + name)).value_or("<missing>");
  }
};

const Rows kThreeRows = {{"111", "甲'子"}, {"222", "b]c"}, {"333", ""}};
const char* kThreeRowsText =
    " 卡号：111\r\n 卡密：甲'子\r\n\r\n 卡号：222\r\n 卡密：b]c\r\n\r\n 卡号：333\r\n 卡密：\r\n\r\n";

// GBK bytes by an encoder that shares nothing with ours.
std::string iconv_gbk(const std::string& utf8) {
  QProcess p;
  p.start("iconv", {"-f", "UTF-8", "-t", "GBK"});
  p.write(QByteArray::fromStdString(utf8));
  p.closeWriteChannel();
  EXPECT_TRUE(p.waitForFinished(30000) && p.exitCode() == 0);
  return p.readAllStandardOutput().toStdString();
}

TEST_F(CardOutputTest, ModeFollowsTheTwoControls) {
  struct Case {
    bool save, xls;
    const char* box;
    size_t text_files, workbooks;
  };
  const Case cases[] = {
      {false, false, "说明：\r\n当前模式：不保存到目录\r\n是否确定？", 0, 0},
      {false, true, "说明：\r\n当前模式：不保存到目录\r\n是否确定？", 0, 0},
      {true, false, "说明：\r\n当前模式：自动保存到目录\r\n是否确定？", 1, 0},
      {true, true, "说明：\r\n当前模式：自动保存到目录 + XLS导出\r\n是否确定？", 0, 1},
  };
  fill_list(kThreeRows);
  for (const Case& c : cases) {
    for (const std::string& name : files_in_run_dir()) std::filesystem::remove(run_dir_ + "/" + name);
    std::filesystem::remove(temp_dir_ + "/db.tmp");
    toolkit::set_text(kOutputBox, "");
    set_mode(c.save, c.xls);
    press_output();
    const auto& boxes = toolkit::message_boxes_asked();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(platform::utf8_from_gbk(boxes[0].text), kNotice);
    EXPECT_EQ(platform::utf8_from_gbk(boxes[1].text), c.box);
    for (const auto& b : boxes) {
      EXPECT_EQ(b.style, 36);
      EXPECT_EQ(platform::utf8_from_gbk(b.title.value_or("")), kTitle);
    }
    EXPECT_EQ(output_text(), kThreeRowsText) << c.box;
    EXPECT_EQ(files_like("卡号密生成时间", ".txt").size(), c.text_files) << c.box;
    EXPECT_EQ(files_like("", ".xls").size(), c.workbooks) << c.box;
    // Only the workbook mode goes through the temporary database.
    EXPECT_EQ(std::filesystem::exists(temp_dir_ + "/db.tmp"), c.workbooks == 1) << c.box;
  }
}

TEST_F(CardOutputTest, AnsweringNoChangesNothing) {
  fill_list(kThreeRows);
  set_mode(true, false);
  toolkit::set_text(kOutputBox, gbk("旧"));
  for (const std::vector<int>& answers : {std::vector<int>{toolkit::kAnswerNo},
                                          std::vector<int>{toolkit::kAnswerYes, toolkit::kAnswerNo}}) {
    press_output(answers);
    EXPECT_EQ(toolkit::message_boxes_asked().size(), answers.size());
    EXPECT_EQ(output_text(), "旧");
    EXPECT_TRUE(files_in_run_dir().empty());
  }
}

// The text file is the output box's whole text, what was there before and what the
// user typed included, as GBK bytes; a second press appends every row again.
TEST_F(CardOutputTest, TextFileHoldsTheWholeOutputBoxAsGbk) {
  fill_list(kThreeRows);
  set_mode(true, false);
  toolkit::set_text(kOutputBox, gbk("用户写的：\r\n"));
  const std::string before = platform::utf8_from_gbk(platform::current_time_text());
  press_output();
  const std::string after = platform::utf8_from_gbk(platform::current_time_text());
  std::vector<std::string> files = files_like("卡号密生成时间", ".txt");
  ASSERT_EQ(files.size(), 1u);
  const std::string time = files[0].substr(std::string("卡号密生成时间").size(),
                                           files[0].size() - std::string("卡号密生成时间.txt").size());
  EXPECT_TRUE(time == before || time == after) << time;
  const std::string expected = std::string("用户写的：\r\n") + kThreeRowsText;
  EXPECT_EQ(read_run_file(files[0]), iconv_gbk(expected));

  for (const std::string& name : files) std::filesystem::remove(run_dir_ + "/" + name);
  press_output();
  files = files_like("卡号密生成时间", ".txt");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(read_run_file(files[0]), iconv_gbk(expected + kThreeRowsText));
}

TEST_F(CardOutputTest, EmptyListStillWritesTheFileAndCallsTheExport) {
  set_mode(true, false);
  press_output();
  std::vector<std::string> files = files_like("卡号密生成时间", ".txt");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(read_run_file(files[0]), "");

  set_mode(true, true);
  press_output();
  files = files_like("", ".xls");
  ASSERT_EQ(files.size(), 1u);
  std::optional<Workbook> book = read_workbook(run_dir_ + "/" + files[0]);
  ASSERT_TRUE(book);
  EXPECT_EQ(book->rows, (Rows{{"卡号", "密码"}}));
}

TEST_F(CardOutputTest, WorkbookModeExportsTheCardList) {
  fill_list(kThreeRows);
  set_mode(true, true);
  press_output();
  std::vector<std::string> files = files_like("", ".xls");
  ASSERT_EQ(files.size(), 1u);
  // The backslash of the workbook path separates folders: the file lands in the run
  // directory itself.
  EXPECT_EQ(files[0].find('\\'), std::string::npos);
  std::optional<Workbook> book = read_workbook(run_dir_ + "/" + files[0]);
  ASSERT_TRUE(book);
  EXPECT_EQ(book->sheet_names, std::vector<std::string>{"Sheet1"});
  Rows expected = {{"卡号", "密码"}};
  expected.insert(expected.end(), kThreeRows.begin(), kThreeRows.end());
  EXPECT_EQ(book->rows, expected);
}

// A run directory that cannot take a file: nothing written, no crash, the rows stay in
// the output box.
TEST_F(CardOutputTest, UnwritableRunDirectoryLosesOnlyTheFile) {
  ASSERT_TRUE(platform::write_file(run_dir_ + "/blocker", "x"));
  platform::set_run_directory_for_tests(run_dir_ + "/blocker");
  fill_list(kThreeRows);
  for (bool xls : {false, true}) {
    toolkit::set_text(kOutputBox, "");
    set_mode(true, xls);
    press_output();
    EXPECT_EQ(output_text(), kThreeRowsText);
  }
  EXPECT_EQ(files_in_run_dir(), std::vector<std::string>{"blocker"});
}

}  // namespace
