// Frameless windows move when dragged by their title strips, not by the strip's
// buttons. Offscreen there is no window manager, so this is the move that follows the
// pointer; tests/window_drag_test.sh drags the real program under one.

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "test_support.h"
#include "toolkit/description.h"
#include "toolkit/testing.h"
#include "toolkit/widgets.h"

namespace {

class WindowMoveTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::reset_toolkit(); }
  void TearDown() override { test_support::reset_toolkit(); }
};

// Along the middle of each shown window's title strip, every 8 pixels: a drag that
// starts on a drawn button leaves the window where it is, any other drag moves it by
// as much as the pointer moved.
TEST_F(WindowMoveTest, DraggingTheTitleStripMovesTheWindowButNotFromItsButtons) {
  const QPoint delta(37, 23);
  int windows = 0;
  for (const std::string& window : toolkit::described_windows()) {
    const toolkit::WindowDescription& d = toolkit::window_description(window);
    if (!d.window.visible) continue;
    toolkit::load_window(window, toolkit::Load::Modeless);
    QWidget* top = toolkit::widget(toolkit::ControlRef::named(window, ""));
    // The strip is the element the description puts first along the window's top edge.
    QWidget* strip = nullptr;
    for (const toolkit::ElementDescription& e : d.elements)
      if (e.kind == toolkit::ElementKind::PictureBox && e.top == 0 && e.width == d.window.width) {
        strip = toolkit::widget(toolkit::ControlRef::named(window, e.name));
        break;
      }
    ASSERT_TRUE(strip) << window << " has no title strip";
    ++windows;
    int buttons = 0, moving = 0;
    for (int x = 4; x < strip->width(); x += 8) {
      const QPoint at = strip->mapTo(top, QPoint(x, strip->height() / 2));
      QWidget* pressed = top->childAt(at);
      ASSERT_TRUE(pressed);
      const QPoint local = pressed->mapFrom(top, at);
      const bool button = dynamic_cast<toolkit::DrawnButton*>(pressed) != nullptr;
      (button ? buttons : moving)++;
      const QPoint before = top->pos();
      QTest::mousePress(pressed, Qt::LeftButton, Qt::NoModifier, local);
      QTest::mouseMove(pressed, local + delta);
      const QPoint moved_by = top->pos() - before;
      QTest::mouseRelease(pressed, Qt::LeftButton, Qt::NoModifier, pressed->mapFromGlobal(QCursor::pos()));
      EXPECT_EQ(moved_by, button ? QPoint(0, 0) : delta)
          << window << " dragged from x " << x << " on " << pressed->objectName().toStdString();
    }
    EXPECT_GT(moving, 0) << window;
    if (window == "MainWindow") {
      EXPECT_EQ(buttons, 12) << "options, minimise and close: 32 px each";
    }
    toolkit::destroy_window(window);
  }
  EXPECT_EQ(windows, 6);
}

}  // namespace
