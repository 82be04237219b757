// Window loading rules and the loader's reading of the descriptions.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <memory>

#include "controls/CloseConfirmDialog.h"
#include "controls/ExportHostWindow.h"
#include "controls/LoginFailedBox.h"
#include "controls/LoginWindow.h"
#include "controls/MainWindow.h"
#include "controls/UpdateNoticeDialog.h"
#include "test_support.h"
#include "toolkit/description.h"
#include "toolkit/testing.h"
#include "toolkit/widgets.h"

using platform::gbk;
using test_support::reset_toolkit;
using toolkit::ControlRef;
using toolkit::Event;
using toolkit::Load;

namespace {

// Counts the show events of the widgets it watches.
struct ShowCounter : QObject {
  int count = 0;
  // Returning false passes the event on, so watching a widget does not change how it behaves.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) ++count;
    return false;
  }
};

class ToolkitTest : public ::testing::Test {
 protected:
  // Resetting on both sides covers windows left by tests elsewhere and drops handlers that hold
  // references to a finished test's locals.
  void SetUp() override { reset_toolkit(); }
  void TearDown() override { reset_toolkit(); }
};

TEST_F(ToolkitTest, EveryDescriptionParses) {
  std::vector<std::string> windows = toolkit::described_windows();
  // The comparison includes the order, which is alphabetical here, so a new window has to be
  // entered at its place.
  std::vector<std::string> expected = {"CloseConfirmDialog", "ExportHostWindow", "LoginFailedBox",
                                       "LoginSucceededBox",  "LoginWindow",      "MainWindow",
                                       "UpdateNoticeDialog"};
  EXPECT_EQ(windows, expected);
  for (const std::string& w : windows) EXPECT_NO_THROW(toolkit::window_description(w)) << w;
}

TEST_F(ToolkitTest, BrokenDescriptionsAreRefusedNamingWindowAndElement) {
  struct Case {
    const char* name;
    const char* json;
    const char* expected_in_message;
  };
  const Case cases[] = {
      {"not json", "{", "Broken"},
      {"unknown kind",
       R"({"name":"Broken","kind":"window","left":0,"top":0,"width":10,"height":10,
           "elements":[{"name":"x","kind":"slider","parent":"Broken","left":0,"top":0,"width":1,"height":1}]})",
       "element x: unknown kind 'slider'"},
      {"parent missing",
       R"({"name":"Broken","kind":"window","left":0,"top":0,"width":10,"height":10,
           "elements":[{"name":"x","kind":"label","parent":"nowhere","left":0,"top":0,"width":1,"height":1}]})",
       "element x: its parent 'nowhere'"},
      {"missing size",
       R"({"name":"Broken","kind":"window","left":0,"top":0,"width":10,"height":10,
           "elements":[{"name":"x","kind":"label","parent":"Broken","left":0,"top":0,"width":1}]})",
       "element x: missing field 'height'"},
      {"bad colour",
       R"({"name":"Broken","kind":"window","left":0,"top":0,"width":10,"height":10,
           "elements":[{"name":"x","kind":"label","parent":"Broken","left":0,"top":0,"width":1,"height":1,
                        "look":{"colour":"blue"}}]})",
       "element x: bad colour"},
      {"unknown event",
       R"({"name":"Broken","kind":"window","left":0,"top":0,"width":10,"height":10,
           "events":{"double clicked":"h"}})",
       "unknown event 'double clicked'"},
      {"tab order names no tab stop",
       R"({"name":"Broken","kind":"window","left":0,"top":0,"width":10,"height":10,"tab_order":["x"],
           "elements":[{"name":"x","kind":"label","parent":"Broken","left":0,"top":0,"width":1,"height":1}]})",
       "element x: the tab order names an element that is no tab stop"},
      {"tab stop left out of the tab order",
       R"({"name":"Broken","kind":"window","left":0,"top":0,"width":10,"height":10,"tab_order":[],
           "elements":[{"name":"x","kind":"check box","parent":"Broken","left":0,"top":0,"width":1,"height":1,
                        "state":{"tab_stop":true}}]})",
       "element x: a tab stop is missing from the tab order"},
      {"close button that cannot be clicked",
       R"({"name":"Broken","kind":"window","left":0,"top":0,"width":10,"height":10,"close_button":"x",
           "elements":[{"name":"x","kind":"drawn button","parent":"Broken","left":0,"top":0,"width":1,"height":1}]})",
       "element x: the close button is no drawn button with a click event"},
  };
  for (const Case& c : cases) {
    try {
      toolkit::parse_window_description(QByteArray(c.json), "Broken");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const toolkit::DescriptionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected_in_message), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

TEST_F(ToolkitTest, BindingsAreCheckedAgainstTheDescription) {
  EXPECT_THROW(toolkit::bind(toolkit::ControlRef::named("MainWindow", "没有这个"), Event::Clicked, [] {}), toolkit::DescriptionError);
  // The description binds no click to the window title label.
  EXPECT_THROW(toolkit::bind(controls::MainWindow::透明标签2, Event::Clicked, [] {}), toolkit::DescriptionError);
  EXPECT_THROW(toolkit::bind(toolkit::ControlRef::named("NoSuchWindow", ""), Event::Created, [] {}), toolkit::DescriptionError);
  // An event the description lists but nobody bound is reported by the start check.
  try {
    toolkit::check_descriptions();
    ADD_FAILURE() << "unbound events accepted";
  } catch (const toolkit::DescriptionError& e) {
    EXPECT_NE(std::string(e.what()).find("has no handler bound"), std::string::npos) << e.what();
  }
}

TEST_F(ToolkitTest, AccessToAMissingElementNamesIt) {
  toolkit::load_window("MainWindow", Load::Modeless);
  try {
    toolkit::text(toolkit::ControlRef::named("MainWindow", "不存在的框"));
    ADD_FAILURE();
  } catch (const toolkit::DescriptionError& e) {
    EXPECT_NE(std::string(e.what()).find("MainWindow, element 不存在的框"), std::string::npos) << e.what();
  }
  EXPECT_THROW(toolkit::text(controls::LoginWindow::用户名), toolkit::DescriptionError);  // not open
}

TEST_F(ToolkitTest, ModalLoadWaitsWhileTimersTickAndReturnsOnDestruction) {
  int ticks = 0;
  toolkit::bind(controls::CloseConfirmDialog::时钟1, Event::Tick, [&] {
    if (++ticks == 5) toolkit::destroy_window("CloseConfirmDialog");
  });
  toolkit::load_window("CloseConfirmDialog", Load::Modal);
  EXPECT_EQ(ticks, 5);
  EXPECT_FALSE(toolkit::is_window_open("CloseConfirmDialog"));
}

TEST_F(ToolkitTest, NestedModalLoadsUnwindInOrder) {
  std::vector<std::string> order;
  toolkit::bind(controls::CloseConfirmDialog::时钟1, Event::Tick, [&] {
    if (toolkit::is_window_open("UpdateNoticeDialog")) return;
    toolkit::destroy_window("CloseConfirmDialog");
  });
  toolkit::bind(controls::UpdateNoticeDialog::返回, Event::Clicked, [] {});
  // The inner load (the notice) is destroyed by a timer of another window's period.
  QTimer::singleShot(30, [] { toolkit::destroy_window("UpdateNoticeDialog"); });
  toolkit::bind(controls::MainWindow::window, Event::Created, [&] {
    toolkit::load_window("UpdateNoticeDialog", Load::Modal);
    order.push_back("notice gone");
    toolkit::load_window("CloseConfirmDialog", Load::Modal);
    order.push_back("dialog gone");
  });
  toolkit::load_window("MainWindow", Load::Modeless);
  EXPECT_EQ(order, (std::vector<std::string>{"notice gone", "dialog gone"}));
  EXPECT_TRUE(toolkit::is_window_open("MainWindow"));
}

TEST_F(ToolkitTest, LoadingAnOpenWindowOpensNoSecondCopy) {
  int created = 0;
  toolkit::bind(controls::MainWindow::window, Event::Created, [&] { ++created; });
  toolkit::load_window("MainWindow", Load::Modeless);
  QWidget* first = toolkit::widget(controls::MainWindow::window);
  toolkit::load_window("MainWindow", Load::Modal);  // returns at once: it is open
  EXPECT_EQ(created, 1);
  EXPECT_EQ(toolkit::widget(controls::MainWindow::window), first);
}

TEST_F(ToolkitTest, DestructionFromTheCreationHandlerHappensRightAfterIt) {
  bool still_open_in_handler = false;
  ShowCounter shows;
  toolkit::bind(controls::LoginFailedBox::window, Event::Created, [&] {
    toolkit::widget(controls::LoginFailedBox::window)->installEventFilter(&shows);
    toolkit::destroy_window("LoginFailedBox");
    still_open_in_handler = toolkit::is_window_open("LoginFailedBox");
  });
  toolkit::load_window("LoginFailedBox", Load::Modal);  // must not wait
  EXPECT_TRUE(still_open_in_handler);
  EXPECT_FALSE(toolkit::is_window_open("LoginFailedBox"));
  EXPECT_EQ(shows.count, 0) << "the window was shown before it went";
}

TEST_F(ToolkitTest, DestructionRunsTheDestroyingHandlerAndAFreshLoadStartsFromTheDescription) {
  int destroying = 0;
  toolkit::bind(controls::ExportHostWindow::window, Event::Created, [] {});
  toolkit::bind(controls::ExportHostWindow::window, Event::Destroying, [&] { ++destroying; });
  toolkit::load_window("ExportHostWindow", Load::Modeless);
  EXPECT_TRUE(toolkit::is_window_open("ExportHostWindow"));
  EXPECT_FALSE(toolkit::widget(controls::ExportHostWindow::window)->isVisible());  // stored hidden
  toolkit::destroy_window("ExportHostWindow");
  toolkit::destroy_window("ExportHostWindow");  // not open: nothing
  EXPECT_EQ(destroying, 1);

  toolkit::load_window("CloseConfirmDialog", Load::Modeless);
  toolkit::set_text(controls::CloseConfirmDialog::当前时间, gbk("当前时间：12点"));
  toolkit::destroy_window("CloseConfirmDialog");
  toolkit::load_window("CloseConfirmDialog", Load::Modeless);
  EXPECT_EQ(toolkit::text(controls::CloseConfirmDialog::当前时间), gbk("当前时间："));
}

TEST_F(ToolkitTest, ElementsStandWhereTheDescriptionPutsThem) {
  toolkit::load_window("MainWindow", Load::Modeless);
  toolkit::load_window("LoginWindow", Load::Modeless);
  struct Sample {
    toolkit::Control element;
    QRect geometry;
    const char* text;
  };
  const Sample samples[] = {
      {controls::MainWindow::图片框1, {0, 0, 900, 45}, nullptr},
      {controls::MainWindow::透明标签2, {64, 0, 352, 48}, "Zorvo - D i v o Z a r     V1.1"},
      {controls::MainWindow::用户, {0, 168, 150, 48}, "         用   户"},
      {controls::MainWindow::卡密生成器, {0, 216, 128, 48}, "          卡 密 生 成 器"},
      {controls::MainWindow::透明标签1, {48, 5, 8, 40}, "|\r\n|\r\n|"},
      {controls::MainWindow::选择夹1, {136, 56, 770, 550}, nullptr},
      {controls::MainWindow::透明标签9, {24, 64, 208, 48}, "当前版本：V1.1"},
      {controls::LoginWindow::用户名, {0, 0, 270, 27}, "请输入用户名"},
      {controls::LoginWindow::超级按钮1, {512, 336, 124, 48}, "登 录"},
  };
  EXPECT_EQ(toolkit::widget(controls::MainWindow::window)->size(), QSize(900, 600));
  for (const Sample& s : samples) {
    QWidget* w = toolkit::widget(s.element);
    EXPECT_EQ(w->geometry(), s.geometry) << s.element.window << "/" << s.element.control;
    if (s.text) {
      EXPECT_EQ(toolkit::text(s.element), gbk(s.text)) << s.element.control;
    }
  }
  auto* password = qobject_cast<QLineEdit*>(toolkit::widget(controls::LoginWindow::密码));
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  auto* title = qobject_cast<QLabel*>(toolkit::widget(controls::MainWindow::透明标签2));
  EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor("#FFFFFF"));
  EXPECT_EQ(title->font().pixelSize(), 20);
  EXPECT_TRUE(toolkit::widget(controls::MainWindow::window)->windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(ToolkitTest, PropertiesReadBackAsWritten) {
  toolkit::load_window("MainWindow", Load::Modeless);
  const ControlRef output{controls::MainWindow::输出框};
  toolkit::set_text(output, gbk("第一行\r\n"));
  toolkit::append_text(output, gbk(" 卡号：1\r\n\r\n"));
  EXPECT_EQ(toolkit::text(output), gbk("第一行\r\n 卡号：1\r\n\r\n"));
  const ControlRef check{controls::MainWindow::是否加入英文};
  EXPECT_EQ(toolkit::check_state(check), 1);
  toolkit::set_check_state(check, 0);
  EXPECT_EQ(toolkit::check_state(check), 0);
  const ControlRef tabs{controls::MainWindow::选择夹1};
  toolkit::set_current_page(tabs, 2);
  EXPECT_EQ(toolkit::current_page(tabs), 2);
  toolkit::set_visible(controls::MainWindow::选项框, true);
  EXPECT_TRUE(toolkit::visible(controls::MainWindow::选项框));
  EXPECT_EQ(toolkit::text(controls::MainWindow::卡号长度), "9");
}

// The object behind an external database lives exactly as long as its window: a
// fresh load starts without one, so no connection outlives the export that used it.
TEST_F(ToolkitTest, NonVisualElementHoldsItsObjectWhileTheWindowIsOpen) {
  const ControlRef database{controls::ExportHostWindow::外部数据库1};
  toolkit::load_window("ExportHostWindow", Load::Modeless);
  EXPECT_FALSE(toolkit::element_object(database).has_value());
  auto held = std::make_shared<int>(7);
  toolkit::element_object(database) = held;
  EXPECT_EQ(std::any_cast<std::shared_ptr<int>>(toolkit::element_object(database)), held);
  toolkit::destroy_window("ExportHostWindow");
  EXPECT_EQ(held.use_count(), 1);
  toolkit::load_window("ExportHostWindow", Load::Modeless);
  EXPECT_FALSE(toolkit::element_object(database).has_value());
  EXPECT_THROW(toolkit::element_object(controls::ExportHostWindow::window), toolkit::DescriptionError);
  toolkit::destroy_window("ExportHostWindow");
  EXPECT_THROW(toolkit::element_object(database), toolkit::DescriptionError);  // not open
}

TEST_F(ToolkitTest, MessageBoxHookAnswersAndRecords) {
  // The answer is set before the call, so that message_box returns it without waiting for a user.
  toolkit::answer_next_message_box(toolkit::kAnswerNo);
  EXPECT_EQ(toolkit::message_box(gbk("是否确定？"), gbk("标题"), toolkit::kYesNoQuestionBox), toolkit::kAnswerNo);
  // The count of one relies on SetUp having cleared the questions recorded earlier.
  ASSERT_EQ(toolkit::message_boxes_asked().size(), 1u);
  EXPECT_EQ(toolkit::message_boxes_asked()[0].text, gbk("是否确定？"));
  // The record keeps the style number that was passed to the call.
  EXPECT_EQ(toolkit::message_boxes_asked()[0].style, 36);
}

TEST(ToolkitExit, ExitLeavesWithTheCodeFromInsideNestedLoops) {
  EXPECT_EXIT(
      {
        reset_toolkit();
        toolkit::bind(controls::CloseConfirmDialog::时钟1, Event::Tick, [] { toolkit::exit_program(0); });
        toolkit::bind(controls::MainWindow::window, Event::Created,
                      [] { toolkit::load_window("CloseConfirmDialog", Load::Modal); });
        toolkit::load_window("MainWindow", Load::Modeless);
        std::abort();  // never reached
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
