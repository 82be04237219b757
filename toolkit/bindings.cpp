// Handlers bound to events by window, control and event, and the check that every
// event a description lists has one.

#include <map>
#include <tuple>

#include "toolkit/open_windows.h"
#include "toolkit/testing.h"

namespace toolkit {
namespace {

using BindingKey = std::tuple<std::string, std::string, Event>;

std::map<BindingKey, Handler>& bindings() {
  static std::map<BindingKey, Handler> table;
  return table;
}

// A window or box loaded from a handler was opened from the innermost running
// handler's window that shows.
std::vector<std::string>& running_windows() {
  static std::vector<std::string> windows;
  return windows;
}

}  // namespace

const std::vector<std::string>& running_handler_windows() { return running_windows(); }

void fire(const std::string& window, const std::string& control, Event event) {
  auto it = bindings().find(BindingKey{window, control, event});
  if (it == bindings().end()) return;
  Handler handler = it->second;  // a handler may rebind its own event
  struct Running {
    explicit Running(const std::string& w) { running_windows().push_back(w); }
    ~Running() { running_windows().pop_back(); }
  } running(window);
  handler();
}

void bind(const ControlRef& target, Event event, Handler handler) {
  const WindowDescription& d = window_description(target.window);
  const ElementDescription* e = d.find(target.control);
  if (!e) fail(target, "a handler is bound to an element the description does not have");
  if (!e->events.count(event))
    fail(target, std::string("the description binds no '") + event_name(event) + "' event");
  bindings()[BindingKey{target.window, target.control, event}] = std::move(handler);
}

void clear_bindings() { bindings().clear(); }

void check_descriptions() {
  for (const std::string& window : described_windows()) {
    const WindowDescription& d = window_description(window);
    std::vector<const ElementDescription*> all = {&d.window};
    for (const ElementDescription& e : d.elements) all.push_back(&e);
    for (const ElementDescription* e : all)
      for (const auto& [event, handler_name] : e->events) {
        std::string control = e == &d.window ? "" : e->name;
        if (!bindings().count(BindingKey{window, control, event}))
          fail(ControlRef::named(window, control), std::string("its '") + event_name(event) + "' event (" + handler_name +
                                      ") has no handler bound");
      }
  }
}

}  // namespace toolkit
