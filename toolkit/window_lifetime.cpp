// Window lifetimes: loading (modeless, or modal in a nested loop), placing on screen,
// destruction, close requests from outside, window states, the message loop and
// program exit.

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

#include "toolkit/open_windows.h"
#include "toolkit/placement.h"

namespace toolkit {
namespace {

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

}  // namespace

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

QWidget* opener_of(std::string_view loaded) {
  const std::vector<std::string>& running = running_handler_windows();
  for (auto it = running.rbegin(); it != running.rend(); ++it) {
    OpenWindow* w = find_open(*it);
    if (w && *it != loaded && w->top && w->top->isVisible()) return w->top;
  }
  return nullptr;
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
  carry_out_destruction(std::string(window));
}

bool is_window_open(std::string_view window) { return find_open(window) != nullptr; }

void set_window_state(std::string_view window, WindowState state) {
  QWidget* top = located_widget(ControlRef::named(std::string(window), ""));
  switch (state) {
    case WindowState::Minimised: top->showMinimized(); break;
    case WindowState::Maximised: top->showMaximized(); break;
    case WindowState::Normal: top->showNormal(); break;
  }
}

WindowState window_state(std::string_view window) {
  QWidget* top = located_widget(ControlRef::named(std::string(window), ""));
  if (top->windowState() & Qt::WindowMinimized) return WindowState::Minimised;
  if (top->windowState() & Qt::WindowMaximized) return WindowState::Maximised;
  return WindowState::Normal;
}

int run_message_loop() {
  QApplication::setQuitOnLastWindowClosed(false);
  return QApplication::exec();
}

void exit_program(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace toolkit
