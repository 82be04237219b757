#pragma once
// What the toolkit's own parts share about open windows: the registry of open
// windows, finding an element in it, firing a bound handler, and building a window.
// Internal to the toolkit: no layer above includes it.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/description.h"
#include "toolkit/toolkit.h"

class QEventLoop;
class QTimer;

namespace toolkit {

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
  std::vector<QEventLoop*> waiting_loops;
};

// The open windows by name: the toolkit's one piece of state beside the bindings.
std::map<std::string, std::unique_ptr<OpenWindow>, std::less<>>& open_windows();
OpenWindow* find_open(std::string_view window);

// Throws DescriptionError naming the window and, when there is one, the element.
[[noreturn]] void fail(const ControlRef& c, const std::string& what);

inline QString qs(const std::string& utf8) { return QString::fromStdString(utf8); }

struct Located {
  OpenWindow* window;
  const ElementDescription* element;
  QWidget* widget;  // null for timers and components
};
// The element of an open window; DescriptionError when either is missing.
Located locate(const ControlRef& c);
// As locate, and the element must show as a widget.
QWidget* located_widget(const ControlRef& c);

// Runs the handler bound to the event, if any, with its window counted as running.
void fire(const std::string& window, const std::string& control, Event event);
// The windows whose handlers are running, innermost last.
const std::vector<std::string>& running_handler_windows();
// The shown window that a load from the running handlers is opened from, or null.
QWidget* opener_of(std::string_view loaded);

// The widget of one element of the description, made a child of parent; null for the
// non-visual elements, which are entered into the window instead.
QWidget* make_element(OpenWindow& w, const ElementDescription& e, QWidget* parent);
// The whole window with every element, not yet shown.
std::unique_ptr<OpenWindow> build_window(const std::string& name);

// A close request from outside stands for a click on the window's own close button.
void answer_close_request(const std::string& window);

// Lost windows: X windows of ours that another client destroyed.
void watch_for_lost_windows();
void end_if_only_lost_windows_remain();

// Empties the title properties Qt wrote on the X window.
void clear_system_title(QWidget* top);

}  // namespace toolkit
