#include "toolkit/description.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <set>

namespace toolkit {
namespace {

// Lookups are exact, so case and blanks in a kind's spelling count.
const std::map<std::string, ElementKind>& kinds() {
  static const std::map<std::string, ElementKind> table = {
      {"window", ElementKind::Window},
      {"shape frame", ElementKind::ShapeFrame},
      {"picture box", ElementKind::PictureBox},
      {"transparent label", ElementKind::TransparentLabel},
      {"label", ElementKind::Label},
      {"hyperlink label", ElementKind::HyperlinkLabel},
      {"drawn button", ElementKind::DrawnButton},
      {"tab control", ElementKind::TabControl},
      {"combo box", ElementKind::ComboBox},
      {"edit box", ElementKind::EditBox},
      {"check box", ElementKind::CheckBox},
      {"radio button", ElementKind::RadioButton},
      {"list view", ElementKind::ListView},
      {"timer", ElementKind::Timer},
      {"external database", ElementKind::ExternalDatabase},
  };
  return table;
}

// Also read backwards by event_name, whose result points into this table; it must stay static.
const std::map<std::string, Event>& event_names() {
  static const std::map<std::string, Event> table = {
      {"created", Event::Created},
      {"will be destroyed", Event::Destroying},
      {"clicked", Event::Clicked},
      {"left button pressed", Event::LeftButtonPressed},
      {"tick", Event::Tick},
  };
  return table;
}

// Being noreturn, it lets callers use a checked value right after the test. With origin "main" and
// element "ok" a message reads: window description main, element ok: missing field 'left'. An
// empty element leaves that part out.
[[noreturn]] void fail(const std::string& origin, const std::string& element,
                       const std::string& what) {
  std::string message = "window description " + origin;
  if (!element.empty()) message += ", element " + element;
  throw DescriptionError(message + ": " + what);
}

// A missing or non-string value gives an empty string, so callers that need a text must test for
// empty.
std::string str(const QJsonValue& v) { return v.toString().toStdString(); }

QColor colour(const QJsonValue& v, const std::string& origin, const std::string& element) {
  QColor c(v.toString());
  // QColor also understands names: "red" is valid to it but is refused here for lacking the '#'.
  if (!v.isString() || !c.isValid() || !v.toString().startsWith('#'))
    fail(origin, element, "bad colour '" + str(v) + "'");
  return c;
}

// A missing optional field gives 0, but one that is present with a wrong type is an error either
// way.
int integer(const QJsonObject& o, const char* key, const std::string& origin,
            const std::string& element, bool required) {
  QJsonValue v = o.value(key);
  if (v.isUndefined()) {
    if (required) fail(origin, element, std::string("missing field '") + key + "'");
    return 0;
  }
  // toInt gives 0 for a number that is not whole or does not fit an int, so 2.5 is compared with 0
  // and refused, while 30.0 equals 30 and passes.
  if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInt()))
    fail(origin, element, std::string("field '") + key + "' is not an integer");
  return v.toInt();
}

Look parse_look(const QJsonObject& o, const std::string& origin, const std::string& element) {
  Look look;
  // An absent key stays nullopt, so later code can tell "not given" from a colour; a key holding
  // null is present and fails.
  auto opt_colour = [&](const char* key) -> std::optional<QColor> {
    if (!o.contains(key)) return std::nullopt;
    return colour(o.value(key), origin, element);
  };
  look.colour = opt_colour("colour");
  look.background = opt_colour("background");
  look.hover_colour = opt_colour("hover_colour");
  look.hover_background = opt_colour("hover_background");
  look.line = opt_colour("line");
  // Read only when present, since integer() would replace the default width of 1 with 0.
  if (o.contains("line_width")) look.line_width = integer(o, "line_width", origin, element, true);
  for (const QJsonValue& g : o.value("gradient").toArray()) look.gradient.push_back(colour(g, origin, element));
  look.picture = str(o.value("picture"));
  if (o.contains("picture_mode")) {
    std::string mode = str(o.value("picture_mode"));
    if (mode == "stretch") look.picture_mode = PictureMode::Stretch;
    else if (mode == "top-left") look.picture_mode = PictureMode::TopLeft;
    else if (mode == "fit") look.picture_mode = PictureMode::Fit;
    else fail(origin, element, "unknown picture_mode '" + mode + "'");
  }
  // Even an empty font object sets look.font, with an empty face and size 0, which stand for the
  // defaults.
  if (o.contains("font")) {
    QJsonObject f = o.value("font").toObject();
    FontLook font;
    font.face = str(f.value("face"));
    font.size_px = integer(f, "size", origin, element, false);
    font.bold = f.value("bold").toBool(false);
    look.font = font;
  }
  look.border = o.value("border").toBool(true);
  look.multiline = o.value("multiline").toBool(false);
  look.vertical_scroll_bar = o.value("vertical_scroll_bar").toBool(false);
  look.password = o.value("password").toBool(false);
  return look;
}

// Checks what can be judged from the element alone. Position and size are required for every kind,
// timers included.
ElementDescription parse_element(const QJsonObject& o, const std::string& origin) {
  ElementDescription e;
  e.name = str(o.value("name"));
  // Checked first because all later messages name the element.
  if (e.name.empty()) fail(origin, "", "an element has no name");
  e.kind_name = str(o.value("kind"));
  auto kind = kinds().find(e.kind_name);
  if (kind == kinds().end()) fail(origin, e.name, "unknown kind '" + e.kind_name + "'");
  e.kind = kind->second;
  e.parent = str(o.value("parent"));
  // -1 marks that no page was given, which the caller needs to tell from page 0.
  e.page = o.contains("page") ? integer(o, "page", origin, e.name, true) : -1;
  e.left = integer(o, "left", origin, e.name, true);
  e.top = integer(o, "top", origin, e.name, true);
  e.width = integer(o, "width", origin, e.name, true);
  e.height = integer(o, "height", origin, e.name, true);
  QJsonObject state = o.value("state").toObject();
  e.visible = state.value("visible").toBool(true);
  e.enabled = state.value("enabled").toBool(true);
  e.tab_stop = state.value("tab_stop").toBool(false);
  e.text = str(o.value("text"));
  for (const QJsonValue& v : o.value("items").toArray()) e.items.push_back(str(v));
  for (const QJsonValue& v : o.value("pages").toArray()) e.pages.push_back(str(v));
  for (const QJsonValue& v : o.value("columns").toArray()) {
    QJsonObject c = v.toObject();
    e.columns.push_back({str(c.value("title")), integer(c, "width", origin, e.name, true)});
  }
  e.checked = o.value("checked").toBool(false);
  // Other kinds keep a period of 0, even if the JSON gives one.
  if (e.kind == ElementKind::Timer) {
    e.period_ms = integer(o, "period", origin, e.name, true);
    if (e.period_ms <= 0) fail(origin, e.name, "a timer needs a positive period");
  }
  e.look = parse_look(o.value("look").toObject(), origin, e.name);
  QJsonObject events = o.value("events").toObject();
  for (auto it = events.begin(); it != events.end(); ++it) {
    auto ev = event_names().find(it.key().toStdString());
    if (ev == event_names().end())
      fail(origin, e.name, "unknown event '" + it.key().toStdString() + "'");
    e.events[ev->second] = str(it.value());
  }
  return e;
}

// "tab_order" names every tab stop once; without it the tab stops follow the order
// of the elements.
void read_tab_order(const QJsonObject& root, const std::string& origin, WindowDescription& d) {
  if (!root.contains("tab_order")) {
    for (const ElementDescription& e : d.elements)
      if (e.tab_stop) d.tab_order.push_back(e.name);
    return;
  }
  std::set<std::string> listed;
  for (const QJsonValue& v : root.value("tab_order").toArray()) {
    std::string name = str(v);
    const ElementDescription* e = d.find(name);
    if (!e || e == &d.window) fail(origin, name, "the tab order names an element the description does not have");
    if (!e->tab_stop) fail(origin, name, "the tab order names an element that is no tab stop");
    if (!listed.insert(name).second) fail(origin, name, "the tab order names the element twice");
    d.tab_order.push_back(name);
  }
  for (const ElementDescription& e : d.elements)
    if (e.tab_stop && !listed.count(e.name)) fail(origin, e.name, "a tab stop is missing from the tab order");
}

void read_close_button(const QJsonObject& root, const std::string& origin, WindowDescription& d) {
  d.close_button = str(root.value("close_button"));
  if (d.close_button.empty()) return;
  const ElementDescription* e = d.find(d.close_button);
  if (!e || e == &d.window || e->kind != ElementKind::DrawnButton || !e->events.count(Event::Clicked))
    fail(origin, d.close_button, "the close button is no drawn button with a click event");
}

}  // namespace

const char* event_name(Event event) {
  // Binding by reference makes the returned pointer refer to the table's own key and not to a copy
  // that ends with the loop.
  for (const auto& [name, ev] : event_names())
    if (ev == event) return name.c_str();
  return "?";
}

// An empty name means the window itself. The pointer leads into `elements` and is invalid once
// that vector grows.
const ElementDescription* WindowDescription::find(std::string_view element) const {
  if (element.empty() || element == window.name) return &window;
  for (const ElementDescription& e : elements)
    if (e.name == element) return &e;
  return nullptr;
}

WindowDescription parse_window_description(const QByteArray& json, const std::string& origin) {
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (doc.isNull() || !doc.isObject())
    fail(origin, "", "not a JSON object (" + error.errorString().toStdString() + " at offset " +
                         std::to_string(error.offset) + ")");
  QJsonObject root = doc.object();
  WindowDescription d;
  d.window = parse_element(root, origin);
  if (d.window.kind != ElementKind::Window) fail(origin, d.window.name, "the top element is not a window");
  if (d.window.name != origin) fail(origin, d.window.name, "the window's name differs from its file's");

  std::set<std::string> known = {d.window.name};
  for (const QJsonValue& v : root.value("elements").toArray()) {
    ElementDescription e = parse_element(v.toObject(), origin);
    if (e.kind == ElementKind::Window) fail(origin, e.name, "a window inside a window");
    if (known.count(e.name)) fail(origin, e.name, "the name is used twice");
    if (!known.count(e.parent)) fail(origin, e.name, "its parent '" + e.parent + "' is not described before it");
    const ElementDescription* parent = d.find(e.parent);
    if (parent->kind == ElementKind::TabControl) {
      if (e.page < 0 || e.page >= static_cast<int>(parent->pages.size()))
        fail(origin, e.name, "no page " + std::to_string(e.page) + " in tab control " + e.parent);
    } else if (e.page >= 0) {
      fail(origin, e.name, "a page is given but the parent is no tab control");
    }
    if (!e.look.picture.empty() && !QFile::exists(QString::fromStdString(":/" + e.look.picture)))
      fail(origin, e.name, "picture '" + e.look.picture + "' is not among the resources");
    known.insert(e.name);
    d.elements.push_back(std::move(e));
  }
  read_tab_order(root, origin, d);
  read_close_button(root, origin, d);
  return d;
}

// A description that fails is not cached, so the next request reads and fails again.
const WindowDescription& window_description(std::string_view window) {
  // Map nodes do not move, so references handed out earlier stay valid as windows are added. The
  // transparent comparison allows a search by string_view without building a string.
  static std::map<std::string, WindowDescription, std::less<>> cache;
  auto it = cache.find(window);
  if (it != cache.end()) return it->second;
  std::string name(window);
  QFile file(QString::fromStdString(":/windows/" + name + ".json"));
  if (!file.open(QIODevice::ReadOnly)) fail(name, "", "no such window description among the resources");
  WindowDescription d = parse_window_description(file.readAll(), name);
  return cache.emplace(name, std::move(d)).first->second;
}

std::vector<std::string> described_windows() {
  std::vector<std::string> names;
  // Sorted by name; the five characters cut off below are ".json".
  for (const QString& f : QDir(":/windows").entryList({"*.json"}, QDir::Files, QDir::Name))
    names.push_back(f.chopped(5).toStdString());
  return names;
}

}  // namespace toolkit
