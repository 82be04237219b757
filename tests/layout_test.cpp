// What the windows show of their stored elements: every caption whole, link icons
// over blanks only, nothing stacked over the output box.

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <map>

#include "controls/MainWindow.h"
#include "test_support.h"
#include "toolkit/description.h"
#include "toolkit/testing.h"

namespace {

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::reset_toolkit(); }
  void TearDown() override { test_support::reset_toolkit(); }
};

QRect in_window(QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// The columns of an element's own drawing that hold ink: anything that differs from
// the colour it shows most, its background.
struct Ink {
  int first = -1, last = -1;
  int width() const { return first < 0 ? 0 : last - first + 1; }
};

Ink ink_of(const QImage& image) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  QRgb background = 0;
  int most = -1;
  for (auto [colour, n] : counts)
    if (n > most) most = n, background = colour;
  Ink ink;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y) {
      QColor c = QColor::fromRgba(image.pixel(x, y)), b = QColor::fromRgba(background);
      int difference = std::abs(c.red() - b.red()) + std::abs(c.green() - b.green()) +
                       std::abs(c.blue() - b.blue()) + std::abs(c.alpha() - b.alpha());
      if (difference > 60) {
        if (ink.first < 0) ink.first = x;
        ink.last = x;
        break;
      }
    }
  return ink;
}

// The element drawn alone at a few times its width, so that a caption too long for it
// shows in full instead of being cut at its edge.
QImage drawn_wide(QWidget* w) {
  const QSize stored = w->size();
  w->resize(stored.width() * 4, stored.height());
  QImage image = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  w->resize(stored);
  return image;
}

// Every caption of every window, at the face it is drawn in, fits the width of the
// element it is stored in: a label's and a link's from their left edge, a drawn
// button's centred. The icon laid over a link's left end lies over the link's
// leading blanks only.
TEST_F(LayoutTest, EveryCaptionFitsItsElementAndLinkIconsCoverOnlyBlanks) {
  using toolkit::ElementKind;
  int captions = 0, links = 0;
  for (const std::string& window : toolkit::described_windows()) {
    const toolkit::WindowDescription& d = toolkit::window_description(window);
    toolkit::load_window(window, toolkit::Load::Modeless);
    for (size_t i = 0; i < d.elements.size(); ++i) {
      const toolkit::ElementDescription& e = d.elements[i];
      const bool label = e.kind == ElementKind::TransparentLabel || e.kind == ElementKind::Label ||
                         e.kind == ElementKind::HyperlinkLabel;
      if ((!label && e.kind != ElementKind::DrawnButton) || e.text.empty()) continue;
      QWidget* w = toolkit::widget(toolkit::ControlRef::named(window, e.name));
      const Ink ink = ink_of(drawn_wide(w));
      const std::string where = window + "/" + e.name + " \"" + e.text + "\"";
      ++captions;
      if (e.kind == ElementKind::DrawnButton)
        EXPECT_LE(ink.width(), w->width()) << where << " is cut";
      else
        EXPECT_LE(ink.last + 1, w->width()) << where << " is cut";
      if (e.kind != ElementKind::HyperlinkLabel) continue;
      // The pictures stacked above the link (later in the description) over its left end.
      const QRect link = in_window(w);
      int covered = 0;
      for (size_t j = i + 1; j < d.elements.size(); ++j) {
        if (d.elements[j].kind != ElementKind::PictureBox) continue;
        const QRect icon = in_window(toolkit::widget(toolkit::ControlRef::named(window, d.elements[j].name)));
        if (icon.intersects(link) && icon.left() <= link.left())
          covered = std::max(covered, icon.right() + 1 - link.left());
      }
      ++links;
      EXPECT_GT(covered, 0) << where << " has no icon over it";
      EXPECT_GE(ink.first, covered) << where << ": its icon covers " << covered << " px";
    }
  }
  EXPECT_GT(captions, 0);
  EXPECT_EQ(links, 3);
}

// The generator page drawn as a whole: the output box looks exactly as it does on its
// own, scroll bar arrows included, and its frame's line runs unbroken along all four
// sides.
TEST_F(LayoutTest, TheOutputBoxShowsWholeOnTheGeneratorPage) {
  toolkit::load_window("MainWindow", toolkit::Load::Modeless);
  toolkit::set_current_page(controls::MainWindow::选择夹1, 1);
  QWidget* top = toolkit::widget(controls::MainWindow::window);
  QWidget* box = toolkit::widget(controls::MainWindow::输出框);
  QWidget* frame = toolkit::widget(controls::MainWindow::输出框外形);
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
