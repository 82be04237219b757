// The registry of open windows and the lookup of their elements.

#include "toolkit/open_windows.h"

namespace toolkit {

std::map<std::string, std::unique_ptr<OpenWindow>, std::less<>>& open_windows() {
  static std::map<std::string, std::unique_ptr<OpenWindow>, std::less<>> windows;
  return windows;
}

OpenWindow* find_open(std::string_view window) {
  auto it = open_windows().find(window);
  return it == open_windows().end() ? nullptr : it->second.get();
}

void fail(const ControlRef& c, const std::string& what) {
  std::string where = "window " + c.window;
  if (!c.control.empty()) where += ", element " + c.control;
  throw DescriptionError(where + ": " + what);
}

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

}  // namespace toolkit
