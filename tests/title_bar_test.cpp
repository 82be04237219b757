// MainWindow's title bar buttons, its options panel, and the two dialogs they open.

#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <functional>

#include "controls/CloseConfirmDialog.h"
#include "controls/MainWindow.h"
#include "controls/UpdateNoticeDialog.h"
#include "app/program_start.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "test_support.h"
#include "toolkit/toolkit.h"
#include "window_steps.h"

using platform::gbk;
using toolkit::ControlRef;
using toolkit::Load;
using window_steps::click;
using window_steps::when_open;
namespace fs = std::filesystem;

namespace {

const ControlRef kPanel{controls::MainWindow::选项框};
const ControlRef kOptions{controls::MainWindow::选项};
const ControlRef kOptionsBack{controls::MainWindow::选项返回};
const ControlRef kMinimise{controls::MainWindow::最小化};
const ControlRef kClose{controls::MainWindow::关闭};
const ControlRef kCheckForUpdate{controls::MainWindow::检查更新};
const ControlRef kTabs{controls::MainWindow::选择夹1};
const ControlRef kGeneratorLink{controls::MainWindow::卡密生成器};
const ControlRef kNoticeBack{controls::UpdateNoticeDialog::返回};
const ControlRef kClockLabel{controls::CloseConfirmDialog::当前时间};
const ControlRef kYes{controls::CloseConfirmDialog::是};
const ControlRef kNo{controls::CloseConfirmDialog::否};

// MainWindow with a remembered login, so that it finishes without the login window.
void start_main_window(const std::string& run_dir) {
  test_support::reset_toolkit();
  platform::set_run_directory_for_tests(run_dir);
  fs::create_directories(fs::path(run_dir) / "Revozar");
  // The file has no content; its presence alone stands for the remembered login. It has to exist
  // before the window is loaded below.
  platform::write_file(run_dir + gbk("/Revozar/验证成功"), "");
  // Handlers must be bound before the load, because the window's creation handler runs during it.
  bind_all_handlers();
  toolkit::load_window("MainWindow", Load::Modeless);
}

class TitleBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_dir_ = test_support::make_temp_dir("zorvo-title");
    // make_temp_dir returns an empty string on failure. Stopping here keeps the marker file from
    // being written under "/Revozar".
    ASSERT_FALSE(run_dir_.empty());
    start_main_window(run_dir_);
  }
  void TearDown() override {
    // A step still waiting for its window after a failed test must not fire in the next one.
    window_steps::cancel_pending();
    test_support::reset_toolkit();
    platform::set_run_directory_for_tests(std::nullopt);
    fs::remove_all(run_dir_);
  }
  std::string run_dir_;
};

// The steps share one window and run in order, each starting from the state the last one left. The
// panel is checked after every step, so a failure names the action that changed it.
TEST_F(TitleBarTest, OptionsPanelChangesOnlyThroughItsTwoButtons) {
  struct Step {
    const char* name;
    std::function<void()> action;
    bool panel_shown;
  };
  const Step steps[] = {
      {"at start", [] {}, false},
      {"options back while hidden", [] { click(kOptionsBack); }, false},
      {"options", [] { click(kOptions); }, true},
      {"options again", [] { click(kOptions); }, true},
      {"check for update, then the notice's back",
       [] {
         // The step is registered first because the click returns only when the notice has closed.
         // In the opposite order nothing would press its back button.
         when_open("UpdateNoticeDialog", [] { click(kNoticeBack); });
         click(kCheckForUpdate);
         EXPECT_FALSE(toolkit::is_window_open("UpdateNoticeDialog"));
       },
       true},
      {"a page change", [] { click(kGeneratorLink); }, true},
      {"close, then no",
       [] {
         when_open("CloseConfirmDialog", [] { click(kNo); });
         click(kClose);
         EXPECT_FALSE(toolkit::is_window_open("CloseConfirmDialog"));
         // Page 1 and width 150 come from the earlier page change; the link is 128 wide as loaded.
         // Answering no must leave both alone.
         EXPECT_EQ(toolkit::current_page(kTabs), 1);
         EXPECT_EQ(toolkit::width(kGeneratorLink), 150);
       },
       true},
      {"minimise and restore",
       [] {
         click(kMinimise);
         EXPECT_EQ(toolkit::window_state("MainWindow"), toolkit::WindowState::Minimised);
         toolkit::set_window_state("MainWindow", toolkit::WindowState::Normal);
       },
       true},
      {"options back", [] { click(kOptionsBack); }, false},
      {"options back again", [] { click(kOptionsBack); }, false},
  };
  for (const Step& s : steps) {
    s.action();
    EXPECT_EQ(toolkit::visible(kPanel), s.panel_shown) << s.name;
    EXPECT_TRUE(toolkit::is_window_open("MainWindow")) << s.name;
  }
}

TEST_F(TitleBarTest, CloseConfirmationShowsALiveClockAndNoGoesBack) {
  // The second round would reveal a dialog that opens with the clock text left over from the
  // first.
  for (int round = 1; round <= 2; ++round) {
    // Posted before the click, so it runs first thing inside the dialog's wait,
    // before the clock's first tick: each dialog starts from its stored text.
    platform::Text first_seen;
    QTimer::singleShot(0, [&] { first_seen = toolkit::text(kClockLabel); });
    platform::Text ticking, before, after;
    when_open("CloseConfirmDialog", [&] {
      // The label differs from its stored text as soon as the first tick has written a time.
      test_support::wait_until([&] { return toolkit::text(kClockLabel) != gbk("当前时间："); });
      before = platform::current_time_text();
      // Keep this wait short: if the clock text changed twice between the two readings, the label
      // could rightly match neither.
      test_support::pump_events(30);  // a few ticks after the first reading
      ticking = toolkit::text(kClockLabel);
      after = platform::current_time_text();
      // Closing the dialog ends the wait inside click(kClose) below, and only then are the
      // captured texts compared.
      click(kNo);
    });
    click(kClose);

    EXPECT_EQ(first_seen, gbk("当前时间：")) << "round " << round;
    // Set by a tick between two clock readings, the label shows one of them.
    EXPECT_TRUE(ticking == gbk("当前时间：") + before || ticking == gbk("当前时间：") + after)
        << "round " << round << ": " << platform::utf8_from_gbk(ticking);
    EXPECT_FALSE(toolkit::is_window_open("CloseConfirmDialog"));
    EXPECT_TRUE(toolkit::is_window_open("MainWindow"));
  }
}

TEST(TitleBarExit, YesEndsTheProgramWithCodeZeroWhileCloseStillWaits) {
  // In this style the child process runs the test again from its first line, so the statements
  // before EXPECT_EXIT are executed in both processes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string run_dir = window_steps::shared_folder(test_support::make_temp_dir("zorvo-title-exit"));
  ASSERT_FALSE(run_dir.empty());
  // If the click did return, abort would end the child by a signal, which does not count as
  // leaving with code 0.
  EXPECT_EXIT(
      {
        start_main_window(run_dir);
        when_open("CloseConfirmDialog", [] { click(kYes); });
        click(kClose);
        std::abort();  // the close handler never returns
      },
      ::testing::ExitedWithCode(0), "");
  // The child ends inside the statement above, so this cleanup is left to the parent.
  window_steps::end_shared_folder();
  platform::set_run_directory_for_tests(std::nullopt);
  fs::remove_all(run_dir);
}

}  // namespace
