// The main window's creation handler (welcome text) and its navigation links.

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <filesystem>

#include "controls/MainWindow.h"
#include "app/program_start.h"
#include "platform/files.h"
#include "test_support.h"
#include "toolkit/testing.h"

using platform::gbk;
using toolkit::ControlRef;

namespace {

const ControlRef kUser{controls::MainWindow::用户};
const ControlRef kGenerator{controls::MainWindow::卡密生成器};
const ControlRef kProcess{controls::MainWindow::进程详细};
const ControlRef kTabs{controls::MainWindow::选择夹1};
const ControlRef kWelcome{controls::MainWindow::用户名字};

// The marker file written in SetUp keeps the login out of these tests: without it, loading the
// main window would wait for input that nobody gives.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_toolkit();
    run_dir_ = test_support::make_temp_dir("zorvo-main");
    platform::set_run_directory_for_tests(run_dir_);
    // A remembered login, so that the login window steps aside at once.
    std::filesystem::create_directories(run_dir_ + "/Revozar");
    platform::write_file(run_dir_ + gbk("/Revozar/验证成功"), "");
    bind_all_handlers();
  }
  void TearDown() override {
    test_support::reset_toolkit();
    platform::set_run_directory_for_tests(std::nullopt);
    std::filesystem::remove_all(run_dir_);
  }
  // A failed assertion here leaves only this helper; the calling test is marked as failed but runs
  // on.
  void write_user_file(const std::string& bytes) {
    ASSERT_TRUE(platform::write_file(run_dir_ + gbk("/Revozar/用户名.ini"), bytes));
  }
  std::string run_dir_;
};

TEST_F(MainWindowTest, CreationFinishesTheWindowAndGreetsTheUser) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::string expected;
  };
  // The explicit length 5 keeps the bytes after the zero; built from the literal alone, the string
  // would already end at "ab" and the case would prove nothing.
  const Case cases[] = {
      {"name", gbk("张三"), gbk("欢迎用户：张三")},
      {"zero byte ends the name", std::string("ab\0cd", 5), gbk("欢迎用户：ab")},
      {"empty file", std::string(), gbk("欢迎用户：")},
      {"no file", std::nullopt, gbk("欢迎用户：")},
  };
  for (const Case& c : cases) {
    test_support::reset_toolkit();
    bind_all_handlers();
    // std::filesystem needs the UTF-8 name, unlike write_file, which takes GBK. Removing the file
    // keeps the previous case's name out of the "no file" case.
    std::filesystem::remove(run_dir_ + "/Revozar/" + platform::utf8_from_gbk(gbk("用户名.ini")));
    if (c.file) write_user_file(*c.file);
    toolkit::load_window("MainWindow", toolkit::Load::Modeless);
    EXPECT_EQ(toolkit::text(kWelcome), c.expected) << c.name;
    EXPECT_EQ(toolkit::height(kTabs), 570) << c.name;
    EXPECT_EQ(toolkit::width(kUser), 150) << c.name;
    EXPECT_EQ(toolkit::current_page(kTabs), 0) << c.name;
  }
}

// Starts from the state that creation leaves: page 0, with the user link 150 wide.
TEST_F(MainWindowTest, LinksSwitchPagesAndWidthsOnTheLeftButtonPress) {
  toolkit::load_window("MainWindow", toolkit::Load::Modeless);
  struct Step {
    const ControlRef* link;
    Qt::MouseButton button;
    int page;
    int user, generator, process;
  };
  // The steps build on each other. The link of the shown page is 150 wide and the others 128, so
  // the right press on the generator link must leave page 2 and 128, 128, 150 from the step
  // before.
  const Step steps[] = {
      {&kProcess, Qt::LeftButton, 2, 128, 128, 150},
      {&kProcess, Qt::LeftButton, 2, 128, 128, 150},  // the page already shown
      {&kGenerator, Qt::RightButton, 2, 128, 128, 150},  // right button: nothing
      {&kGenerator, Qt::LeftButton, 1, 128, 150, 128},
      {&kUser, Qt::LeftButton, 0, 150, 128, 128},
  };
  for (const Step& s : steps) {
    // The press alone acts; no release follows.
    QTest::mousePress(toolkit::widget(*s.link), s.button, Qt::NoModifier, QPoint(20, 10));
    EXPECT_EQ(toolkit::current_page(kTabs), s.page) << s.link->control;
    EXPECT_EQ(toolkit::width(kUser), s.user);
    EXPECT_EQ(toolkit::width(kGenerator), s.generator);
    EXPECT_EQ(toolkit::width(kProcess), s.process);
  }
}

}  // namespace
