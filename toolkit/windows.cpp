// Open windows, their elements, event bindings, loading and destruction.

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QWindow>
#include <qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <cstring>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QAbstractSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <any>
#include <deque>
#include <map>
#include <memory>
#include <tuple>

#include "toolkit/description.h"
#include "toolkit/list_view_widget.h"
#include "toolkit/multi_line_box.h"
#include "toolkit/placement.h"
#include "toolkit/toolkit.h"
#include "toolkit/widgets.h"

namespace toolkit {
namespace {

void answer_close_request(const std::string& window);
void clear_system_title(QWidget* top);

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

// Qt titles an untitled box after the application; the program's boxes without a
// title of their own carry none.
class UntitledMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (windowTitle().isEmpty()) clear_system_title(this);
  }
};

// Chosen by a click, never unchosen by one: Qt lets a radio button with no partner in
// its group toggle off, which a radio button alone in its group must not do.
class RadioButton : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  void nextCheckState() override {
    // Skipping the base call while the button is checked leaves its state as it is.
    if (!isChecked()) QRadioButton::nextCheckState();
  }
};

// An editable box holds exactly what the user typed: the completer Qt gives it
// would finish a typed "3" as the item "30", and "abc" as an item "ABC"; Return
// adds nothing to the list.
void keep_typed_text(QComboBox* combo) {
  combo->setCompleter(nullptr);
  combo->setInsertPolicy(QComboBox::NoInsert);
}

struct OpenWindow {
  std::string name;
  const WindowDescription* description = nullptr;
  QPointer<QWidget> top;
  std::map<std::string, QWidget*, std::less<>> widgets;
  std::map<std::string, QTimer*, std::less<>> timers;
  std::map<std::string, std::any, std::less<>> element_objects;  // of the non-visual elements
  bool in_creation = false;
  bool destroy_pending = false;
  bool destroying = false;
  // Its X window was destroyed by another client: nothing of it is on screen any more.
  bool lost = false;
  uint64_t load_number = 0;  // later loads have larger numbers
  // The loops live on the stack of the modal load_window calls that wait for this window;
  // destruction tells each of them to quit.
  std::vector<QEventLoop*> waiting_loops;
};

using BindingKey = std::tuple<std::string, std::string, Event>;

// The transparent comparison lets a string_view be looked up without building a string.
std::map<std::string, std::unique_ptr<OpenWindow>, std::less<>>& open_windows() {
  static std::map<std::string, std::unique_ptr<OpenWindow>, std::less<>> windows;
  return windows;
}

std::map<BindingKey, Handler>& bindings() {
  static std::map<BindingKey, Handler> table;
  return table;
}

// Answers waiting for message_box, used up from the front, one per box.
std::deque<int>& scripted_answers() {
  static std::deque<int> answers;
  return answers;
}

std::vector<ShownMessageBox>& asked_boxes() {
  static std::vector<ShownMessageBox> boxes;
  return boxes;
}

// Reports a fault by exception; callers rely on it not returning and use their pointers afterwards
// without another check.
[[noreturn]] void fail(const ControlRef& c, const std::string& what) {
  std::string where = "window " + c.window;
  if (!c.control.empty()) where += ", element " + c.control;
  throw DescriptionError(where + ": " + what);
}

OpenWindow* find_open(std::string_view window) {
  auto it = open_windows().find(window);
  return it == open_windows().end() ? nullptr : it->second.get();
}

// The windows whose handlers are running, innermost last: a window or box loaded
// from a handler was opened from the innermost of them that shows.
std::vector<std::string>& running_handler_windows() {
  static std::vector<std::string> windows;
  return windows;
}

void fire(const std::string& window, const std::string& control, Event event) {
  auto it = bindings().find(BindingKey{window, control, event});
  if (it == bindings().end()) return;
  Handler handler = it->second;  // a handler may rebind its own event
  struct Running {
    explicit Running(const std::string& w) { running_handler_windows().push_back(w); }
    ~Running() { running_handler_windows().pop_back(); }
  } running(window);
  handler();
}

QString qs(const std::string& utf8) { return QString::fromStdString(utf8); }

// An empty face or a size of 0 or less keeps the base font's own value; boldness is taken from the
// look whenever there is one.
QFont font_for(const std::optional<FontLook>& look, const QFont& base) {
  QFont f = base;
  if (!look) return f;
  if (!look->face.empty()) f.setFamily(qs(look->face));
  if (look->size_px > 0) f.setPixelSize(look->size_px);
  f.setBold(look->bold);
  return f;
}

// Colours are set for all three palette groups so that an inactive or disabled element keeps them.
// Which role counts depends on the widget: labels draw with WindowText, edit boxes with Text,
// buttons with ButtonText. A colour the look does not give stays as Qt chose it.
void apply_text_colours(QWidget* w, const Look& look) {
  QPalette pal = w->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    if (look.colour) {
      pal.setColor(group, QPalette::WindowText, *look.colour);
      pal.setColor(group, QPalette::Text, *look.colour);
      pal.setColor(group, QPalette::ButtonText, *look.colour);
    }
    if (look.background) {
      pal.setColor(group, QPalette::Base, *look.background);
      pal.setColor(group, QPalette::Window, *look.background);
    }
  }
  w->setPalette(pal);
}

QWidget* make_element(OpenWindow& w, const ElementDescription& e, QWidget* parent) {
  const Look& look = e.look;
  QWidget* widget = nullptr;
  switch (e.kind) {
    case ElementKind::Window:
      break;
    case ElementKind::ShapeFrame:
      widget = new ShapeFrame(look.line.value_or(QColor(Qt::black)), look.line_width, parent);
      break;
    case ElementKind::PictureBox: {
      QPixmap picture;
      if (!look.picture.empty() && !picture.load(qs(":/" + look.picture)))
        fail({w.name, e.name}, "picture '" + look.picture + "' cannot be read");
      widget = new PictureBox(look.background, picture, look.picture_mode, parent);
      break;
    }
    case ElementKind::TransparentLabel:
    case ElementKind::Label:
    case ElementKind::HyperlinkLabel: {
      auto* label = new CaptionLabel(e.kind == ElementKind::TransparentLabel ? std::nullopt : look.background,
                                     look.gradient, parent);
      label->set_caption(qs(e.text));
      if (look.colour) apply_text_colours(label, look);
      // A plain label breaks a long caption onto further lines, as the status line
      // needs: it is two lines high.
      if (e.kind == ElementKind::Label) label->setWordWrap(true);
      if (e.kind == ElementKind::HyperlinkLabel) {
        // Link captions are padded with blanks to clear the icon laid over their left
        // end; the face they were laid out in has blanks of 0.4 em, wider than the
        // substitute's.
        QFont f = font_for(look.font, label->font());
        label->set_blank_width(0.4 * (f.pixelSize() > 0 ? f.pixelSize() : QFontMetricsF(f).height()));
        label->setCursor(Qt::PointingHandCursor);
        std::string window = w.name, control = e.name;
        QObject::connect(label, &CaptionLabel::left_button_pressed,
                         [window, control] { fire(window, control, Event::LeftButtonPressed); });
      }
      widget = label;
      break;
    }
    case ElementKind::DrawnButton: {
      QColor text = look.colour.value_or(QColor(Qt::black));
      QColor background = look.background.value_or(QColor(Qt::white));
      auto* button = new DrawnButton(text, background, look.hover_colour.value_or(text),
                                     look.hover_background.value_or(background), parent);
      button->set_caption(qs(e.text));
      std::string window = w.name, control = e.name;
      QObject::connect(button, &DrawnButton::clicked, [window, control] { fire(window, control, Event::Clicked); });
      widget = button;
      break;
    }
    case ElementKind::TabControl: {
      auto* tabs = new QTabWidget(parent);
      // Pages are changed through the program's own links; the tab row would only
      // take room from the pages.
      tabs->tabBar()->hide();
      tabs->setDocumentMode(true);
      for (const std::string& page : e.pages) {
        auto* page_widget = new QWidget;
        page_widget->setAutoFillBackground(false);
        tabs->addTab(page_widget, qs(page));
      }
      widget = tabs;
      break;
    }
    case ElementKind::ComboBox: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(true);
      keep_typed_text(combo);
      for (const std::string& item : e.items) combo->addItem(qs(item));
      combo->setEditText(qs(e.text));
      widget = combo;
      break;
    }
    case ElementKind::EditBox: {
      if (look.multiline) {
        auto* edit = new MultiLineBox(parent);
        edit->setVerticalScrollBarPolicy(look.vertical_scroll_bar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        if (!look.border) edit->setFrameShape(QFrame::NoFrame);
        edit->set_text(platform::gbk(e.text));
        widget = edit;
      } else {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(look.border);
        if (look.password) {
          edit->setEchoMode(QLineEdit::Password);
          edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
        }
        edit->setText(qs(e.text));
        edit->setCursorPosition(0);
        widget = edit;
      }
      apply_text_colours(widget, look);
      break;
    }
    case ElementKind::CheckBox: {
      auto* box = new QCheckBox(qs(e.text), parent);
      box->setChecked(e.checked);
      apply_text_colours(box, look);
      widget = box;
      break;
    }
    case ElementKind::RadioButton: {
      auto* radio = new RadioButton(qs(e.text), parent);
      radio->setChecked(e.checked);
      apply_text_colours(radio, look);
      widget = radio;
      break;
    }
    case ElementKind::ListView: {
      std::vector<std::pair<platform::Text, int>> columns;
      for (const ColumnDescription& c : e.columns) columns.emplace_back(platform::gbk(c.title), c.width);
      widget = new ListViewWidget(columns, parent);
      break;
    }
    case ElementKind::Timer: {
      auto* timer = new QTimer(w.top);
      timer->setInterval(e.period_ms);
      timer->setTimerType(Qt::PreciseTimer);
      std::string window = w.name, control = e.name;
      QObject::connect(timer, &QTimer::timeout, [window, control] { fire(window, control, Event::Tick); });
      w.timers.emplace(e.name, timer);
      return nullptr;
    }
    case ElementKind::ExternalDatabase:
      w.element_objects.emplace(e.name, std::any());
      return nullptr;
  }
  if (!widget) return nullptr;
  widget->setGeometry(e.left, e.top, e.width, e.height);
  if (look.font && e.kind != ElementKind::HyperlinkLabel) widget->setFont(font_for(look.font, widget->font()));
  widget->setEnabled(e.enabled);
  if (!e.visible) widget->hide();
  widget->setFocusPolicy(e.tab_stop ? Qt::StrongFocus : (e.kind == ElementKind::EditBox ||
                                                                 e.kind == ElementKind::ComboBox
                                                             ? Qt::ClickFocus
                                                             : Qt::NoFocus));
  widget->setObjectName(qs(e.name));
  return widget;
}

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
      if (it == w->widgets.end()) fail({name, e.name}, "its parent '" + e.parent + "' shows nothing to hold it");
      parent = it->second;
      if (auto* tabs = qobject_cast<QTabWidget*>(parent)) parent = tabs->widget(e.page);
    }
    if (QWidget* widget = make_element(*w, e, parent)) w->widgets.emplace(e.name, widget);
  }
  make_room_for_link_icons(*w);
  let_title_strip_move_window(*w);
  return w;
}

// Whether the user still sees one of our windows (a minimised one counts: it can be
// brought back from the task bar).
bool anything_on_screen() {
  for (const auto& [_, w] : open_windows())
    if (!w->lost && !w->destroying && w->top && w->top->isVisible()) return true;
  return false;
}

// Once nothing of ours is left to see or use, the program ends as its close buttons
// end it: code 0, nothing written.
void end_if_only_lost_windows_remain() {
  bool any_lost = false;
  for (const auto& [_, w] : open_windows()) any_lost = any_lost || w->lost;
  if (any_lost && !anything_on_screen()) exit_program(0);
}

// Another X client may destroy one of our windows outright (xdotool windowclose,
// XDestroyWindow); Qt goes on as if it were still shown. The X server tells us by a
// DestroyNotify on the window itself.
class LostWindowWatch : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    auto* destroyed = static_cast<xcb_destroy_notify_event_t*>(message);
    for (const auto& [_, w] : open_windows()) {
      // Our own destruction takes a window out of the list before its X window goes.
      if (w->destroying || !w->top || w->top->internalWinId() != destroyed->window) continue;
      w->lost = true;
      if (!anything_on_screen()) exit_program(0);
      // The window loaded last (a box above the others) goes as if destroyed, so that
      // whoever waits for it goes on and the windows beneath are usable again. One
      // beneath another stays as it is, lost: taking it for destroyed would let a run
      // go on past a LoginWindow that was never answered. The program then ends once
      // the windows above it are gone too.
      bool loaded_last = true;
      for (const auto& [_, other] : open_windows())
        if (other.get() != w.get() && other->load_number > w->load_number) loaded_last = false;
      if (loaded_last) {
        std::string name = w->name;
        QTimer::singleShot(0, qApp, [name] { destroy_window(name); });
      }
      break;
    }
    return false;
  }
};

void watch_for_lost_windows() {
  static bool installed = false;
  if (installed || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  installed = true;
  static LostWindowWatch watch;
  qApp->installNativeEventFilter(&watch);
}

void carry_out_destruction(const std::string& name) {
  OpenWindow* w = find_open(name);
  if (!w || w->destroying) return;
  w->destroying = true;
  fire(name, "", Event::Destroying);
  for (auto& [_, timer] : w->timers) timer->stop();
  std::unique_ptr<OpenWindow> gone = std::move(open_windows().find(name)->second);
  open_windows().erase(name);
  for (QEventLoop* loop : gone->waiting_loops) loop->quit();
  if (gone->top) {
    gone->top->hide();
    // Deferred: the destruction may come from a handler of one of its own elements.
    gone->top->deleteLater();
  }
  // Looked at once the handler that destroyed this window has gone on: it may open or
  // destroy the next window itself.
  QTimer::singleShot(0, qApp, [] { end_if_only_lost_windows_remain(); });
}

// Qt names an untitled top-level window after the application; our windows carry
// no title at all, so the title properties are emptied on Qt's own connection, after
// what Qt itself wrote there.
void clear_system_title(QWidget* top) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  auto window = static_cast<xcb_window_t>(top->winId());
  auto atom = [c](const char* name) -> xcb_atom_t {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
  };
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
  xcb_atom_t net_wm_name = atom("_NET_WM_NAME");
  xcb_atom_t utf8 = atom("UTF8_STRING");
  if (net_wm_name != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, net_wm_name, utf8, 8, 0, "");
  xcb_flush(c);
}

void answer_close_request(const std::string& window) {
  OpenWindow* w = find_open(window);
  if (!w || w->in_creation || w->destroying || !w->top) return;
  // Qt holds back the requests of a window that a modal one blocks; one queued
  // before the modal window appeared is dropped here.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != w->top) return;
  const std::string& button = w->description->close_button;
  auto it = w->widgets.find(button);
  if (button.empty() || it == w->widgets.end()) return;
  if (!it->second->isEnabled() || !it->second->isVisibleTo(w->top)) return;
  fire(window, button, Event::Clicked);
}

// The shown window that a load from the running handlers is opened from, or null.
QWidget* opener_of(std::string_view loaded) {
  const std::vector<std::string>& running = running_handler_windows();
  for (auto it = running.rbegin(); it != running.rend(); ++it) {
    OpenWindow* w = find_open(*it);
    if (w && *it != loaded && w->top && w->top->isVisible()) return w->top;
  }
  return nullptr;
}

// The stored place when it fits the screen, else moved in; a window opened from
// another is centred over it. One opened from another is also that window's
// transient, so that a window manager keeps it above, restores it and raises it
// together with the window it blocks.
void place_on_screen(QWidget* top, QWidget* opener) {
  QRect wanted = top->geometry();
  if (opener) {
    // Qt hands a transient parent on to the window manager only for dialogs.
    top->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    top->winId();
    if (QWindow* handle = top->windowHandle()) handle->setTransientParent(opener->windowHandle());
    wanted = centred_over(opener->geometry(), wanted.size());
  }
  QScreen* screen = opener ? opener->screen() : QGuiApplication::screenAt(wanted.topLeft());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) top->move(place_within(wanted, screen->availableGeometry()).topLeft());
}

void set_tab_order(const OpenWindow& w) {
  QWidget* previous = nullptr;
  for (const std::string& name : w.description->tab_order) {
    auto it = w.widgets.find(name);
    if (it == w.widgets.end()) continue;
    if (previous) QWidget::setTabOrder(previous, it->second);
    previous = it->second;
  }
}

// The first tab stop that shows takes the focus, as a Tab into the window would give
// it: an edit box's text is selected, so that typing replaces a stored start text.
void focus_first_tab_stop(const OpenWindow& w) {
  for (const std::string& name : w.description->tab_order) {
    auto it = w.widgets.find(name);
    if (it == w.widgets.end()) continue;
    QWidget* widget = it->second;
    if (!widget->isEnabled() || !widget->isVisibleTo(w.top)) continue;
    widget->setFocus(Qt::TabFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
    return;
  }
}

struct Located {
  OpenWindow* window;
  const ElementDescription* element;
  QWidget* widget;  // null for timers and components
};

// Finds an element of an open window, throwing DescriptionError if the window is closed or the
// name unknown. An empty control name gives the window's own description and top-level widget.
Located locate(const ControlRef& c) {
  OpenWindow* w = find_open(c.window);
  if (!w) fail(c, "the window is not open");
  if (c.control.empty()) return {w, &w->description->window, w->top};
  const ElementDescription* e = w->description->find(c.control);
  if (!e) fail(c, "no such element in the window's description");
  auto it = w->widgets.find(c.control);
  return {w, e, it == w->widgets.end() ? nullptr : it->second};
}

QWidget* located_widget(const ControlRef& c) {
  Located l = locate(c);
  if (!l.widget) fail(c, "the element has no widget");
  return l.widget;
}

[[noreturn]] void wrong_kind(const ControlRef& c, const char* property) {
  fail(c, std::string("the element has no property ") + property);
}

}  // namespace

// Works from the description alone, so handlers can be bound before their window is open. Both
// checks come before the table is touched, and a refused bind leaves an earlier handler in place.
void bind(const ControlRef& target, Event event, Handler handler) {
  const WindowDescription& d = window_description(target.window);
  const ElementDescription* e = d.find(target.control);
  if (!e) fail(target, "a handler is bound to an element the description does not have");
  if (!e->events.count(event))
    fail(target, std::string("the description binds no '") + event_name(event) + "' event");
  bindings()[BindingKey{target.window, target.control, event}] = std::move(handler);
}

void clear_bindings() { bindings().clear(); }

// Must run after the handlers are bound, since a listed event without a handler is a fault too.
void check_descriptions() {
  for (const std::string& window : described_windows()) {
    const WindowDescription& d = window_description(window);
    std::vector<const ElementDescription*> all = {&d.window};
    for (const ElementDescription& e : d.elements) all.push_back(&e);
    for (const ElementDescription* e : all)
      for (const auto& [event, handler_name] : e->events) {
        // The window's own events are bound under an empty control name, so its key must be built
        // the same way here.
        std::string control = e == &d.window ? "" : e->name;
        if (!bindings().count(BindingKey{window, control, event}))
          fail({window, control}, std::string("its '") + event_name(event) + "' event (" + handler_name +
                                      ") has no handler bound");
      }
  }
}

void load_window(std::string_view window, Load mode) {
  std::string name(window);
  if (find_open(name)) return;
  watch_for_lost_windows();
  static uint64_t loads = 0;
  open_windows().emplace(name, build_window(name));
  OpenWindow* w = find_open(name);
  w->load_number = ++loads;
  // Timers tick from the creation of their window, also while its creation handler
  // waits in a modal load of its own.
  for (auto& [_, timer] : w->timers) timer->start();
  w->in_creation = true;
  fire(name, "", Event::Created);
  w = find_open(name);
  if (!w) return;
  w->in_creation = false;
  if (w->destroy_pending) {
    carry_out_destruction(name);
    return;
  }
  if (w->description->window.visible) {
    place_on_screen(w->top, opener_of(name));
    set_tab_order(*w);
    if (mode == Load::Modal) w->top->setWindowModality(Qt::ApplicationModal);
    w->top->show();
    clear_system_title(w->top);
    focus_first_tab_stop(*w);
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
      w->top->raise();
      w->top->activateWindow();
    }
  }
  if (mode == Load::Modal) {
    QEventLoop loop;
    w->waiting_loops.push_back(&loop);
    loop.exec();
  }
}

void destroy_window(std::string_view window) {
  OpenWindow* w = find_open(window);
  if (!w) return;
  if (w->in_creation) {
    w->destroy_pending = true;
    return;
  }
  // The name is copied, as the caller's view might point into a string that the destruction frees.
  carry_out_destruction(std::string(window));
}

bool is_window_open(std::string_view window) { return find_open(window) != nullptr; }

// Each of these calls also shows a window that was hidden. A window that is not open gives
// DescriptionError.
void set_window_state(std::string_view window, WindowState state) {
  QWidget* top = located_widget({std::string(window), ""});
  switch (state) {
    case WindowState::Minimised: top->showMinimized(); break;
    case WindowState::Maximised: top->showMaximized(); break;
    case WindowState::Normal: top->showNormal(); break;
  }
}

WindowState window_state(std::string_view window) {
  QWidget* top = located_widget({std::string(window), ""});
  // Qt can hold both flags at once: a maximised window that was then minimised reports Minimised.
  if (top->windowState() & Qt::WindowMinimized) return WindowState::Minimised;
  if (top->windowState() & Qt::WindowMaximized) return WindowState::Maximised;
  return WindowState::Normal;
}

int run_message_loop() {
  // Otherwise Qt would end the loop when the last visible window closes, for instance while one
  // window gives way to the next.
  QApplication::setQuitOnLastWindowClosed(false);
  return QApplication::exec();
}

void exit_program(int code) {
  // _Exit does not flush the C streams, so their buffered output is written out first.
  std::fflush(nullptr);
  std::_Exit(code);
}

Text text(const ControlRef& c) {
  QWidget* w = located_widget(c);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return platform::text_from_qstring(e->text());
  if (auto* e = qobject_cast<MultiLineBox*>(w)) return e->text();
  if (auto* e = qobject_cast<QComboBox*>(w)) return platform::text_from_qstring(e->currentText());
  if (auto* e = dynamic_cast<CaptionLabel*>(w)) return platform::text_from_qstring(e->caption());
  if (auto* e = dynamic_cast<DrawnButton*>(w)) return platform::text_from_qstring(e->caption());
  if (auto* e = qobject_cast<QAbstractButton*>(w)) return platform::text_from_qstring(e->text());
  wrong_kind(c, "text");
}

void set_text(const ControlRef& c, const Text& value) {
  QWidget* w = located_widget(c);
  if (auto* e = qobject_cast<MultiLineBox*>(w)) return e->set_text(value);
  QString s = platform::qstring_from_text(value);
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    // Timers rewrite their boxes a hundred times a second, mostly with the text they
    // hold already; only a change needs the box redrawn.
    if (e->text() == s) return;
    e->setText(s);
    e->setCursorPosition(0);
  } else if (auto* e = qobject_cast<QComboBox*>(w)) {
    e->setEditText(s);
  } else if (auto* e = dynamic_cast<CaptionLabel*>(w)) {
    e->set_caption(s);
  } else if (auto* e = dynamic_cast<DrawnButton*>(w)) {
    e->set_caption(s);
  } else if (auto* e = qobject_cast<QAbstractButton*>(w)) {
    e->setText(s);
  } else {
    wrong_kind(c, "text");
  }
}

void append_text(const ControlRef& c, const Text& value) {
  QWidget* w = located_widget(c);
  if (auto* e = qobject_cast<MultiLineBox*>(w)) {
    e->append_text(value);
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(e->text() + platform::qstring_from_text(value));
  } else {
    wrong_kind(c, "text");
  }
}

int32_t width(const ControlRef& c) { return located_widget(c)->width(); }
void set_width(const ControlRef& c, int32_t value) {
  QWidget* w = located_widget(c);
  w->resize(value, w->height());
}
int32_t height(const ControlRef& c) { return located_widget(c)->height(); }
void set_height(const ControlRef& c, int32_t value) {
  QWidget* w = located_widget(c);
  w->resize(w->width(), value);
}

// isHidden() tells the element's own flag. isVisible() would also be false for an element whose
// parent is hidden, such as one on a tab page that is not shown.
bool visible(const ControlRef& c) { return !located_widget(c)->isHidden(); }
void set_visible(const ControlRef& c, bool value) { located_widget(c)->setVisible(value); }

int32_t check_state(const ControlRef& c) {
  if (auto* b = qobject_cast<QAbstractButton*>(located_widget(c))) return b->isChecked() ? 1 : 0;
  wrong_kind(c, "check state");
}
void set_check_state(const ControlRef& c, int32_t value) {
  // The value 1 alone ticks; 0, 2 or -1 all pass false.
  if (auto* b = qobject_cast<QAbstractButton*>(located_widget(c))) return b->setChecked(value == 1);
  wrong_kind(c, "check state");
}

int32_t current_page(const ControlRef& c) {
  // Qt gives -1 for a tab control without pages.
  if (auto* t = qobject_cast<QTabWidget*>(located_widget(c))) return t->currentIndex();
  wrong_kind(c, "current page");
}
void set_current_page(const ControlRef& c, int32_t page) {
  if (auto* t = qobject_cast<QTabWidget*>(located_widget(c))) return t->setCurrentIndex(page);
  wrong_kind(c, "current page");
}

void set_maximum(const ControlRef& c, int32_t value) {
  QWidget* w = located_widget(c);
  if (auto* bar = qobject_cast<QProgressBar*>(w)) bar->setMaximum(value);
  else if (auto* slider = qobject_cast<QAbstractSlider*>(w)) slider->setMaximum(value);
}
void set_position(const ControlRef& c, int32_t value) {
  QWidget* w = located_widget(c);
  if (auto* bar = qobject_cast<QProgressBar*>(w)) bar->setValue(value);
  else if (auto* slider = qobject_cast<QAbstractSlider*>(w)) slider->setValue(value);
}

std::any& element_object(const ControlRef& c) {
  Located l = locate(c);
  auto it = l.window->element_objects.find(c.control);
  if (it == l.window->element_objects.end()) fail(c, "the element is no database connection");
  return it->second;
}

QWidget* widget(const ControlRef& c) { return located_widget(c); }

int message_box(const Text& text, const std::optional<Text>& title, int style) {
  asked_boxes().push_back({text, title, style});
  if (!scripted_answers().empty()) {
    int answer = scripted_answers().front();
    scripted_answers().pop_front();
    return answer;
  }
  // Owned by the window it is opened from, which keeps it above that window; should
  // that window go first, it takes the box with it and the answer is No.
  QPointer<QMessageBox> box = new UntitledMessageBox(opener_of({}));
  box->setText(displayed_lines(platform::qstring_from_text(text)));
  box->setWindowTitle(title ? platform::qstring_from_text(*title) : QString());
  if (style == kYesNoQuestionBox) {
    box->setIcon(QMessageBox::Question);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::Yes);
  } else {
    box->setStandardButtons(QMessageBox::Ok);
  }
  int answer = box->exec();
  delete box;
  if (style == kYesNoQuestionBox) return answer == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
  return kAnswerOk;
}

// Calls queue up: after 6 and then 7, the first box is answered Yes and the second No.
void answer_next_message_box(int answer) { scripted_answers().push_back(answer); }
const std::vector<ShownMessageBox>& message_boxes_asked() { return asked_boxes(); }
void clear_message_boxes_asked() { asked_boxes().clear(); }

void set_program_icon(const ControlRef& picture_box) {
  const ElementDescription* e = window_description(picture_box.window).find(picture_box.control);
  if (!e || e->kind != ElementKind::PictureBox || e->look.picture.empty())
    fail(picture_box, "the element is no picture box with a picture");
  QApplication::setWindowIcon(QIcon(qs(":/" + e->look.picture)));
}

bool open_web_address(const Text& address) {
  // Strict parsing makes a malformed address an invalid URL instead of a repaired one, and opening
  // that gives false.
  return QDesktopServices::openUrl(QUrl(platform::qstring_from_text(address), QUrl::StrictMode));
}

}  // namespace toolkit
