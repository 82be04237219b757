// Properties of elements, read and written by window, control and property.

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>

#include "toolkit/multi_line_box.h"
#include "toolkit/open_windows.h"
#include "toolkit/testing.h"
#include "toolkit/widgets.h"

namespace toolkit {
namespace {

[[noreturn]] void wrong_kind(const ControlRef& c, const char* property) {
  fail(c, std::string("the element has no property ") + property);
}

}  // namespace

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

bool visible(const ControlRef& c) { return !located_widget(c)->isHidden(); }
void set_visible(const ControlRef& c, bool value) { located_widget(c)->setVisible(value); }

int32_t check_state(const ControlRef& c) {
  if (auto* b = qobject_cast<QAbstractButton*>(located_widget(c))) return b->isChecked() ? 1 : 0;
  wrong_kind(c, "check state");
}
void set_check_state(const ControlRef& c, int32_t value) {
  if (auto* b = qobject_cast<QAbstractButton*>(located_widget(c))) return b->setChecked(value == 1);
  wrong_kind(c, "check state");
}

int32_t current_page(const ControlRef& c) {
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

}  // namespace toolkit
