// The inspector page of MainWindow, driven by its own 10 ms timers: the three result
// boxes for a typed name, the placeholder, and the retitling button, without an X
// server and against a throwaway Xvfb with a helper client.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "controls/MainWindow.h"
#include "app/program_start.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/x11_windows.h"
#include "test_support.h"
#include "tests/helpers/child_process.h"
#include "tests/helpers/xvfb.h"
#include "toolkit/testing.h"
#include "window_steps.h"

namespace {

namespace fs = std::filesystem;
using platform::gbk;
using platform::Text;
using test_helpers::ChildProcess;
using toolkit::ControlRef;

const ControlRef kTabs{controls::MainWindow::选择夹1};
const ControlRef kProcessName{controls::MainWindow::进程名字};
const ControlRef kProcessId{controls::MainWindow::进程ID};
const ControlRef kWindowHandle{controls::MainWindow::进程句柄};
const ControlRef kWindowTitle{controls::MainWindow::窗口标题};
const ControlRef kNewTitle{controls::MainWindow::修改标题ing};
const ControlRef kApplyTitle{controls::MainWindow::确认修改};

const Text kWaiting = gbk("等待获取ing");

struct Boxes {
  Text id, handle, title;
  bool operator==(const Boxes&) const = default;
};

Boxes shown_boxes() {
  return {toolkit::text(kProcessId), toolkit::text(kWindowHandle), toolkit::text(kWindowTitle)};
}

std::string describe(const Boxes& b) {
  return "id '" + platform::utf8_from_gbk(b.id) + "', handle '" + platform::utf8_from_gbk(b.handle) +
         "', title '" + platform::utf8_from_gbk(b.title) + "'";
}

// Lets the page's own timers run until the boxes show `expected`.
::testing::AssertionResult boxes_become(const Boxes& expected) {
  if (test_support::wait_until([&] { return shown_boxes() == expected; }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << describe(expected) << ", shown "
                                       << describe(shown_boxes());
}

std::string own_executable_name() { return fs::read_symlink("/proc/self/exe").filename().string(); }

class InspectorPage : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    saved_display_ = display ? std::optional<std::string>(display) : std::nullopt;
    ::unsetenv("DISPLAY");
    test_support::reset_toolkit();
    run_dir_ = test_support::make_temp_dir("zorvo-inspector");
    platform::set_run_directory_for_tests(run_dir_);
    // A remembered login, so that the login window steps aside at once.
    fs::create_directories(run_dir_ + "/Revozar");
    platform::write_file(run_dir_ + gbk("/Revozar/验证成功"), "");
    bind_all_handlers();
    toolkit::load_window("MainWindow", toolkit::Load::Modeless);
    toolkit::set_current_page(kTabs, 2);
  }
  void TearDown() override {
    test_support::reset_toolkit();
    platform::set_run_directory_for_tests(std::nullopt);
    std::error_code ec;
    fs::remove_all(run_dir_, ec);
    if (saved_display_) ::setenv("DISPLAY", saved_display_->c_str(), 1);
    else ::unsetenv("DISPLAY");
  }

  // Presses 确认修改 with the box answered by the hook; returns the box asked for.
  static toolkit::ShownMessageBox press_apply_title() {
    toolkit::clear_message_boxes_asked();
    toolkit::answer_next_message_box(toolkit::kAnswerOk);
    QTest::mouseClick(toolkit::widget(kApplyTitle), Qt::LeftButton);
    const auto& asked = toolkit::message_boxes_asked();
    if (asked.size() != 1) {
      ADD_FAILURE() << asked.size() << " boxes asked for";
      return {};
    }
    return asked.front();
  }

  std::optional<std::string> saved_display_;
  std::string run_dir_;
};

TEST_F(InspectorPage, TicksFollowTheTypedNameWithoutAnXServer) {
  const Text own = platform::to_upper(own_executable_name());
  const Text own_pid = platform::int_to_text(::getpid());
  struct Step {
    const char* what;
    Text name;
    Boxes expected;
  };
  // No X server: no window is found, and the title read of -1 gives the empty text.
  const Step steps[] = {
      {"at creation", "", {kWaiting, kWaiting, kWaiting}},
      {"one blank is a name", " ", {"0", "-1", ""}},
      {"own name in capitals", own, {own_pid, "-1", ""}},
      {"a part of the name", own.substr(0, own.size() - 1), {"0", "-1", ""}},
      {"a blank after the name", own + " ", {"0", "-1", ""}},
      {"own name again", own, {own_pid, "-1", ""}},
      {"emptied", "", {kWaiting, kWaiting, kWaiting}},
  };
  for (const Step& s : steps) {
    toolkit::set_text(kProcessName, s.name);
    EXPECT_TRUE(boxes_become(s.expected)) << s.what;
  }
}

TEST_F(InspectorPage, TimersTickWhileTheLoginWindowWaitsOverMainWindow) {
  test_support::reset_toolkit();
  fs::remove(run_dir_ + "/Revozar/" + platform::utf8_from_gbk(gbk("验证成功")));
  bind_all_handlers();
  Boxes seen;
  window_steps::when_open("LoginWindow", [&] {
    toolkit::set_text(kProcessName, " ");
    test_support::wait_until([&] { return shown_boxes() == Boxes{"0", "-1", ""}; });
    seen = shown_boxes();
    toolkit::destroy_window("LoginWindow");
  });
  toolkit::load_window("MainWindow", toolkit::Load::Modeless);
  window_steps::cancel_pending();
  EXPECT_EQ(seen, (Boxes{"0", "-1", ""})) << describe(seen);
}

TEST_F(InspectorPage, ApplyTitleWithoutAWindowSaysFalse) {
  struct Case {
    Text name;
    Text handle_shown;  // 0 and -1 name no window
  } cases[] = {{"", kWaiting}, {" ", "-1"}};
  for (const Case& c : cases) {
    toolkit::set_text(kProcessName, c.name);
    ASSERT_TRUE(test_support::wait_until([&] { return toolkit::text(kWindowHandle) == c.handle_shown; }));
    for (const Text& new_title : {gbk("新标题"), Text()}) {
      toolkit::set_text(kNewTitle, new_title);
      toolkit::ShownMessageBox box = press_apply_title();
      EXPECT_EQ(box.text, gbk("假")) << c.handle_shown;
      EXPECT_EQ(box.title, std::nullopt);
      EXPECT_EQ(box.style, toolkit::kPlainBox);
    }
  }
}

TEST_F(InspectorPage, HandleTextReadsBackAsTheSame32BitValue) {
  const ControlRef& box = kWindowHandle;
  for (int32_t handle : {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 0x00400001, INT32_MAX}) {
    toolkit::set_text(box, platform::int_to_text(handle));
    EXPECT_EQ(platform::text_to_int(toolkit::text(box)), handle) << platform::int_to_text(handle);
  }
  EXPECT_EQ(platform::text_to_int(kWaiting), 0);
}

// The same page against a real X server with one helper window.
class InspectorPageOnX : public InspectorPage {
 protected:
  void SetUp() override {
    InspectorPage::SetUp();
    dir_ = test_support::make_temp_dir("zorvo-inspector-x");
    ASSERT_TRUE(server_.start()) << "Xvfb did not start";
    ::setenv("DISPLAY", server_.display().c_str(), 1);
  }
  void TearDown() override {
    for (ChildProcess& c : clients_) c.stop();
    server_.stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    InspectorPage::TearDown();
  }

  // Starts the helper under `exe_name`; returns its window once the server has it.
  platform::HWND start_client(const std::string& exe_name, const std::string& title) {
    fs::path exe = fs::path(dir_) / exe_name;
    if (!fs::exists(exe)) fs::copy_file(ZORVO_X_CLIENT, exe);
    ChildProcess& client = clients_.emplace_back();
    EXPECT_TRUE(client.start(exe.string(), {"--title", title}));
    auto line = client.read_line(std::chrono::seconds(10));
    EXPECT_TRUE(line.has_value()) << exe_name << " did not report its window";
    return line ? static_cast<platform::HWND>(std::stoul(*line)) : 0;
  }

  std::string dir_;
  test_helpers::Xvfb server_;
  std::vector<ChildProcess> clients_;
};

TEST_F(InspectorPageOnX, ShowsTheWindowAndRetitlesIt) {
  const platform::HWND window = start_client("ZorVoPage.bin", "Before");
  const Text pid = platform::int_to_text(clients_.back().pid());
  toolkit::set_text(kProcessName, "zorvopage.BIN");
  ASSERT_TRUE(boxes_become({pid, platform::int_to_text(window), "Before"}));

  // The box is really shown here: the timers go on while it waits, so the new title
  // must appear in 窗口标题 before the box is closed.
  const Text new_title = gbk("新标题 Zorvo");
  toolkit::set_text(kNewTitle, new_title);
  toolkit::clear_message_boxes_asked();
  bool title_seen_while_open = false;
  QElapsedTimer waited;
  waited.start();
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (toolkit::text(kWindowTitle) == new_title) title_seen_while_open = true;
    if (title_seen_while_open || waited.elapsed() > 5000) box->accept();
  });
  closer.start(5);
  QTest::mouseClick(toolkit::widget(kApplyTitle), Qt::LeftButton);
  closer.stop();

  ASSERT_EQ(toolkit::message_boxes_asked().size(), 1u);
  const toolkit::ShownMessageBox& box = toolkit::message_boxes_asked().front();
  EXPECT_EQ(box.text, gbk("真"));
  EXPECT_EQ(box.title, std::nullopt);
  EXPECT_EQ(box.style, toolkit::kPlainBox);
  EXPECT_TRUE(title_seen_while_open);
  EXPECT_EQ(platform::window_title(window), new_title);
  EXPECT_TRUE(boxes_become({pid, platform::int_to_text(window), new_title}));
}

TEST_F(InspectorPageOnX, ServerThatGoesAwayLeavesTheTimersRunning) {
  const platform::HWND window = start_client("ZorVoGone.bin", "Going");
  toolkit::set_text(kProcessName, "ZORVOGONE.BIN");
  ASSERT_TRUE(test_support::wait_until([&] { return toolkit::text(kWindowHandle) == platform::int_to_text(window); }));

  server_.stop();
  ASSERT_TRUE(test_support::wait_until(
      [&] { return toolkit::text(kWindowHandle) == "-1" && toolkit::text(kWindowTitle).empty(); }));
  EXPECT_EQ(press_apply_title().text, gbk("假"));
  toolkit::set_text(kProcessName, "");
  EXPECT_TRUE(boxes_become({kWaiting, kWaiting, kWaiting}));

  // A server back on the same display is found again by the running timers. The
  // first client is reaped first, so that no leftover of that name stands before
  // the new one in the process list.
  clients_.front().stop();
  // Another test running beside this one may have taken the freed display number;
  // then the new server comes up elsewhere and DISPLAY follows it.
  if (!server_.start(server_.number())) {
    ASSERT_TRUE(server_.start());
    ::setenv("DISPLAY", server_.display().c_str(), 1);
  }
  const platform::HWND again = start_client("ZorVoGone.bin", "Back");
  toolkit::set_text(kProcessName, "zorvogone.bin");
  EXPECT_TRUE(boxes_become({platform::int_to_text(clients_.back().pid()), platform::int_to_text(again), "Back"}));
}

}  // namespace
