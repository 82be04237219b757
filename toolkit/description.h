#pragma once
// Window descriptions: parsed from the JSON files embedded under :/windows/, checked
// whole, and kept for the rest of the run.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QColor>

#include "toolkit/toolkit.h"

namespace toolkit {

enum class ElementKind {
  Window,
  ShapeFrame,
  PictureBox,
  TransparentLabel,
  Label,
  HyperlinkLabel,
  DrawnButton,
  TabControl,
  ComboBox,
  EditBox,
  CheckBox,
  RadioButton,
  ListView,
  Timer,
  ExternalDatabase,
};

enum class PictureMode { Stretch, TopLeft, Fit };

struct FontLook {
  std::string face;  // empty: the toolkit's default face
  int size_px = 0;   // 0: the default size
  bool bold = false;
};

struct Look {
  std::optional<QColor> colour;
  std::optional<QColor> background;
  std::optional<QColor> hover_colour;
  std::optional<QColor> hover_background;
  std::optional<QColor> line;
  int line_width = 1;
  std::vector<QColor> gradient;
  std::string picture;  // resource path below :/, empty for none
  PictureMode picture_mode = PictureMode::Stretch;
  std::optional<FontLook> font;
  bool border = true;
  bool multiline = false;
  bool vertical_scroll_bar = false;
  bool password = false;
};

struct ColumnDescription {
  std::string title;  // UTF-8
  int width = 0;
};

struct ElementDescription {
  std::string name;  // UTF-8, as the description names it
  ElementKind kind = ElementKind::Window;
  std::string kind_name;
  std::string parent;  // empty for the window itself
  int page = -1;       // page of a tab control parent, else -1
  int left = 0, top = 0, width = 0, height = 0;
  bool visible = true, enabled = true, tab_stop = false;
  std::string text;  // UTF-8 as stored
  std::vector<std::string> items;
  std::vector<std::string> pages;
  std::vector<ColumnDescription> columns;
  bool checked = false;
  int period_ms = 0;
  Look look;
  std::map<Event, std::string> events;  // event -> handler's descriptive name
};

struct WindowDescription {
  ElementDescription window;
  std::vector<ElementDescription> elements;  // parents before children
  // The tab stops in the order the Tab key walks them; elements list the stacking
  // order, which need not be the order a user fills a window in.
  std::vector<std::string> tab_order;
  // The drawn button whose click a window manager's close request stands for; empty
  // when the window takes no close request.
  std::string close_button;

  const ElementDescription* find(std::string_view element) const;
};

// The parsed description of a window; throws DescriptionError when it is missing or
// broken.
const WindowDescription& window_description(std::string_view window);
// Names of every embedded description.
std::vector<std::string> described_windows();

// Parses one description from its JSON text; `origin` names it in error messages.
WindowDescription parse_window_description(const QByteArray& json, const std::string& origin);

const char* event_name(Event event);

}  // namespace toolkit
