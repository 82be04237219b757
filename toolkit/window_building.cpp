// A window built from its description: its frameless top level, every element in
// its parent, link captions that make room for their icons, and title strips that
// move the window.

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "toolkit/open_windows.h"
#include "toolkit/widgets.h"

namespace toolkit {
namespace {

// A frameless top-level window. A close request from outside (a window manager's
// shortcut or task bar) never closes it directly: it stands for a click on the
// window's own close button, whose handler decides what follows.
class TopWindow : public QWidget {
 public:
  TopWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    // After Qt's own close handling: the button's handler may wait in a modal load.
    std::string window = objectName().toStdString();
    QTimer::singleShot(0, qApp, [window] { answer_close_request(window); });
  }
};

QRect rect_in_window(const QWidget* widget, const QWidget* top) {
  return QRect(widget->mapTo(top, QPoint(0, 0)), widget->size());
}

// A link's caption begins with blanks that leave room for its icon, a picture box
// stacked over the link's left end (later in the description). Blanks of the face
// fall short of some icons, so the leading run is drawn as wide as the icon reaches
// into the link: the icon covers blanks only, and the rest of the caption keeps its
// spacing.
void make_room_for_link_icons(OpenWindow& w) {
  const std::vector<ElementDescription>& elements = w.description->elements;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].kind != ElementKind::HyperlinkLabel) continue;
    auto* link = dynamic_cast<CaptionLabel*>(w.widgets.at(elements[i].name));
    const QRect link_rect = rect_in_window(link, w.top);
    int reach = 0;
    for (size_t j = i + 1; j < elements.size(); ++j) {
      if (elements[j].kind != ElementKind::PictureBox) continue;
      const QRect icon = rect_in_window(w.widgets.at(elements[j].name), w.top);
      if (icon.intersects(link_rect) && icon.left() <= link_rect.left())
        reach = std::max(reach, icon.right() + 1 - link_rect.left());
    }
    link->set_leading_room(reach);
  }
}

// Press and drag on a title strip moves its window: through the window manager where
// one runs, as users expect of frameless windows (it may snap, and it sees the move),
// else by following the pointer.
class TitleStripDrag : public QObject {
 public:
  explicit TitleStripDrag(QWidget* top) : QObject(top), top_(top) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton) return false;
        QWindow* handle = top_->windowHandle();
        following_ = !(handle && handle->startSystemMove());
        offset_ = press->globalPosition().toPoint() - top_->pos();
        return true;
      }
      case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        if (!following_ || !(move->buttons() & Qt::LeftButton)) return false;
        top_->move(move->globalPosition().toPoint() - offset_);
        return true;
      }
      case QEvent::MouseButtonRelease:
        if (!following_) return false;
        following_ = false;
        return true;
      default:
        return false;
    }
  }

 private:
  QWidget* top_;
  bool following_ = false;
  QPoint offset_;
};

// The title strip is the picture box along the window's whole top edge. It, what it
// holds and what lies within it (title, logo, separator) move the window; its drawn
// buttons stay buttons.
void let_title_strip_move_window(OpenWindow& w) {
  for (const ElementDescription& e : w.description->elements) {
    if (e.kind != ElementKind::PictureBox) continue;
    QWidget* strip = w.widgets.at(e.name);
    const QRect area = rect_in_window(strip, w.top);
    if (area.topLeft() != QPoint(0, 0) || area.width() != w.top->width()) continue;
    auto* drag = new TitleStripDrag(w.top);
    for (auto& [_, part] : w.widgets) {
      const bool on_strip = part == strip || strip->isAncestorOf(part) || area.contains(rect_in_window(part, w.top));
      if (on_strip && !dynamic_cast<DrawnButton*>(part)) part->installEventFilter(drag);
    }
    return;
  }
}

}  // namespace

std::unique_ptr<OpenWindow> build_window(const std::string& name) {
  auto w = std::make_unique<OpenWindow>();
  w->name = name;
  w->description = &window_description(name);
  const ElementDescription& wd = w->description->window;
  auto* top = new TopWindow;
  w->top = top;
  top->setObjectName(qs(name));
  top->setAttribute(Qt::WA_DeleteOnClose, false);
  top->setGeometry(wd.left, wd.top, wd.width, wd.height);
  top->setFixedSize(wd.width, wd.height);
  if (wd.look.background) {
    QPalette pal = top->palette();
    pal.setColor(QPalette::Window, *wd.look.background);
    top->setPalette(pal);
    top->setAutoFillBackground(true);
  }
  for (const ElementDescription& e : w->description->elements) {
    QWidget* parent = top;
    if (e.parent != name) {
      auto it = w->widgets.find(e.parent);
      if (it == w->widgets.end()) fail(ControlRef::named(name, e.name), "its parent '" + e.parent + "' shows nothing to hold it");
      parent = it->second;
      if (auto* tabs = qobject_cast<QTabWidget*>(parent)) parent = tabs->widget(e.page);
    }
    if (QWidget* widget = make_element(*w, e, parent)) w->widgets.emplace(e.name, widget);
  }
  make_room_for_link_icons(*w);
  let_title_strip_move_window(*w);
  return w;
}

void set_program_icon(const ControlRef& picture_box) {
  const ElementDescription* e = window_description(picture_box.window).find(picture_box.control);
  if (!e || e->kind != ElementKind::PictureBox || e->look.picture.empty())
    fail(picture_box, "the element is no picture box with a picture");
  QApplication::setWindowIcon(QIcon(qs(":/" + e->look.picture)));
}

}  // namespace toolkit
