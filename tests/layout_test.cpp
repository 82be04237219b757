// What the windows show of their stored elements: nothing stacked over the output box.

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "test_support.h"
#include "toolkit/toolkit.h"

namespace {

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::reset_toolkit(); }
  void TearDown() override { test_support::reset_toolkit(); }
};

QRect in_window(QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// The generator page drawn as a whole: the output box looks exactly as it does on its
// own, scroll bar arrows included, and its frame's line runs unbroken along all four
// sides.
TEST_F(LayoutTest, TheOutputBoxShowsWholeOnTheGeneratorPage) {
  toolkit::load_window("MainWindow", toolkit::Load::Modeless);
  toolkit::set_current_page({"MainWindow", "选择夹1"}, 1);
  QWidget* top = toolkit::widget({"MainWindow", ""});
  QWidget* box = toolkit::widget({"MainWindow", "输出框"});
  QWidget* frame = toolkit::widget({"MainWindow", "输出框外形"});
  const QImage window = top->grab().toImage().convertToFormat(QImage::Format_RGB32);

  const QImage alone = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect box_rect = in_window(box);
  ASSERT_TRUE(window.rect().contains(box_rect)) << "the output box lies outside its window";
  EXPECT_TRUE(window.copy(box_rect) == alone) << "something is drawn over the output box";

  const QRect f = in_window(frame);
  ASSERT_TRUE(window.rect().contains(f)) << "the frame lies outside its window";
  const QRgb line = QColor("#02C4FC").rgb();
  int broken = 0;
  for (int x = f.left(); x <= f.right(); ++x)
    broken += (window.pixel(x, f.top()) != line) + (window.pixel(x, f.bottom()) != line);
  for (int y = f.top(); y <= f.bottom(); ++y)
    broken += (window.pixel(f.left(), y) != line) + (window.pixel(f.right(), y) != line);
  EXPECT_EQ(broken, 0) << "pixels of the output box's frame line not drawn";
}

}  // namespace
