// How the windows meet the desktop: where they appear, which window a box belongs
// to, what a close request does, the keyboard focus, the focus mark and the icon.
// The same under a real window manager: tests/e2e/desktop.py.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <string>
#include <vector>

#include "controls/CloseConfirmDialog.h"
#include "controls/ExportHostWindow.h"
#include "controls/LoginFailedBox.h"
#include "controls/LoginSucceededBox.h"
#include "controls/LoginWindow.h"
#include "controls/MainWindow.h"
#include "controls/UpdateNoticeDialog.h"
#include "test_support.h"
#include "toolkit/placement.h"
#include "toolkit/testing.h"
#include "window_steps.h"

using toolkit::ControlRef;
using toolkit::Event;
using toolkit::Load;

namespace {

class WindowMannersTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::reset_toolkit(); }
  void TearDown() override { test_support::reset_toolkit(); }
};

TEST(Placement, StoredPlaceWhenItFitsElseMovedInTitleStripAndButtonsFirst) {
  struct Case {
    const char* name;
    QRect wanted, available, placed;
  };
  const QRect screen(0, 0, 800, 600);
  const Case cases[] = {
      {"fits", {50, 50, 380, 250}, screen, {50, 50, 380, 250}},
      {"over the right and bottom edges", {500, 400, 380, 250}, screen, {420, 350, 380, 250}},
      {"over the left and top edges", {-30, -10, 380, 250}, screen, {0, 0, 380, 250}},
      {"exactly the screen's size", {50, 50, 800, 600}, screen, {0, 0, 800, 600}},
      {"wider and taller: right end and top kept", {50, 50, 900, 700}, screen, {-100, 0, 900, 700}},
      {"a panel above: below it", {50, 10, 800, 500}, {0, 30, 800, 570}, {0, 30, 800, 500}},
      {"a screen to the right", {50, 50, 900, 600}, {1280, 0, 640, 400}, {1020, 0, 900, 600}},
  };
  for (const Case& c : cases) EXPECT_EQ(toolkit::place_within(c.wanted, c.available), c.placed) << c.name;
}

TEST_F(WindowMannersTest, WindowsLieOnTheScreenAndBoxesStandOverTheirOpener) {
  // Qt's offscreen screen is 800 by 600, too small for MainWindow at its stored place.
  QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  toolkit::load_window("MainWindow", Load::Modeless);
  QWidget* main = toolkit::widget(controls::MainWindow::window);
  QWidget* close = toolkit::widget(controls::MainWindow::关闭);
  EXPECT_TRUE(available.contains(QRect(close->mapToGlobal(QPoint(0, 0)), close->size())))
      << "关闭 at " << close->mapToGlobal(QPoint(0, 0)).x() << " on a screen " << available.width() << " wide";
  EXPECT_GE(main->y(), available.top());
  EXPECT_EQ(main->windowHandle()->transientParent(), nullptr);

  // A box loaded from a handler of MainWindow belongs to MainWindow.
  toolkit::bind(controls::MainWindow::关闭, Event::Clicked,
                [] { toolkit::load_window("CloseConfirmDialog", Load::Modeless); });
  window_steps::click(controls::MainWindow::关闭);
  ASSERT_TRUE(toolkit::is_window_open("CloseConfirmDialog"));
  QWidget* dialog = toolkit::widget(controls::CloseConfirmDialog::window);
  EXPECT_EQ(dialog->geometry().center(), main->geometry().center());
  EXPECT_EQ(dialog->windowHandle()->transientParent(), main->windowHandle());
  EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(WindowMannersTest, CloseRequestsActAsTheWindowsOwnButton) {
  const toolkit::Control cases[] = {
      controls::LoginWindow::关闭,        controls::MainWindow::关闭,        controls::LoginFailedBox::返回,
      controls::LoginSucceededBox::返回, controls::UpdateNoticeDialog::返回, controls::CloseConfirmDialog::否,
  };
  for (const toolkit::Control& c : cases) {
    std::vector<std::string> clicked;
    toolkit::bind(c, Event::Clicked, [&clicked, &c] { clicked.push_back(c.control); });
    toolkit::load_window(c.window, Load::Modeless);
    QWidget* top = toolkit::widget(c)->window();
    EXPECT_FALSE(top->close()) << c.window;
    test_support::wait_until([&] { return !clicked.empty(); }, 1000);
    EXPECT_EQ(clicked, std::vector<std::string>{c.control}) << c.window;
    // The request itself closes nothing: the button's handler decides.
    EXPECT_TRUE(toolkit::is_window_open(c.window)) << c.window;
    test_support::reset_toolkit();
  }
  // The hidden export window takes no close request.
  toolkit::load_window("ExportHostWindow", Load::Modeless);
  EXPECT_FALSE(toolkit::widget(controls::ExportHostWindow::window)->close());
  test_support::pump_events(20);
  EXPECT_TRUE(toolkit::is_window_open("ExportHostWindow"));
}

// The element names a Tab walks through, from the window's focus on.
std::vector<std::string> tab_walk(QWidget* top, int steps) {
  top->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(top));
  std::vector<std::string> names;
  for (int i = 0; i < steps; ++i) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused) break;
    // An editable combo box's focus is in its own line edit.
    if (auto* combo = qobject_cast<QComboBox*>(focused->parentWidget())) focused = combo;
    names.push_back(focused->objectName().toStdString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  return names;
}

TEST_F(WindowMannersTest, FirstFocusAndTabOrderFollowTheDescriptionsTabStops) {
  toolkit::load_window("LoginWindow", Load::Modeless);
  QWidget* login = toolkit::widget(controls::LoginWindow::window);
  auto* user_name = qobject_cast<QLineEdit*>(toolkit::widget(controls::LoginWindow::用户名));
  EXPECT_EQ(login->focusWidget(), user_name);
  // Typing replaces the stored start text.
  EXPECT_EQ(user_name->selectedText(), QStringLiteral("请输入用户名"));
  EXPECT_EQ(tab_walk(login, 6),
            (std::vector<std::string>{"用户名", "密码", "超级按钮1", "加入我们", "关闭", "用户名"}));
  test_support::reset_toolkit();

  toolkit::load_window("MainWindow", Load::Modeless);
  toolkit::set_current_page(controls::MainWindow::选择夹1, 1);
  QWidget* list = toolkit::widget(controls::MainWindow::超级列表框1);
  list->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(tab_walk(toolkit::widget(controls::MainWindow::window), 9),
            (std::vector<std::string>{"超级列表框1", "卡号长度", "卡密长度", "生成数量", "是否加入英文", "保存到目录",
                                      "导出XLS", "输出框", "超级列表框1"}));
  test_support::reset_toolkit();

  toolkit::load_window("LoginFailedBox", Load::Modeless);
  EXPECT_EQ(toolkit::widget(controls::LoginFailedBox::window)->focusWidget(), toolkit::widget(controls::LoginFailedBox::返回));
}

TEST_F(WindowMannersTest, AFocusedDrawnButtonShowsADottedMarkInsideItsEdge) {
  toolkit::load_window("LoginFailedBox", Load::Modeless);
  QWidget* top = toolkit::widget(controls::LoginFailedBox::window);
  top->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(top));
  QWidget* back = toolkit::widget(controls::LoginFailedBox::返回);
  ASSERT_TRUE(back->hasFocus());
  QImage focused = back->grab().toImage();
  back->clearFocus();
  QImage unfocused = back->grab().toImage();
  // Along the mark's top line, alternate pixels differ; nowhere outside the mark.
  int on_mark = 0, elsewhere = 0;
  for (int y = 0; y < focused.height(); ++y)
    for (int x = 0; x < focused.width(); ++x) {
      if (focused.pixel(x, y) == unfocused.pixel(x, y)) continue;
      bool on_edge = (y == 2 || y == focused.height() - 4) || (x == 2 || x == focused.width() - 4);
      ++(on_edge ? on_mark : elsewhere);
    }
  EXPECT_GT(on_mark, focused.width() / 2);
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(WindowMannersTest, TheProgramIconIsTheLogosPicture) {
  toolkit::set_program_icon(controls::MainWindow::图片框9);
  EXPECT_EQ(QApplication::windowIcon().availableSizes(), QList<QSize>{QSize(122, 121)});
  toolkit::load_window("LoginWindow", Load::Modeless);
  EXPECT_FALSE(toolkit::widget(controls::LoginWindow::window)->windowIcon().isNull());
  EXPECT_THROW(toolkit::set_program_icon(controls::MainWindow::透明标签2), toolkit::DescriptionError);
  QApplication::setWindowIcon(QIcon());
}

}  // namespace
