// The widgets of a window's elements, one maker per kind of element.

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <optional>

#include "toolkit/list_view_widget.h"
#include "toolkit/multi_line_box.h"
#include "toolkit/open_windows.h"
#include "toolkit/widgets.h"

namespace toolkit {
namespace {

// Chosen by a click, never unchosen by one: Qt lets a radio button with no partner in
// its group toggle off, which a radio button alone in its group must not do.
class RadioButton : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  void nextCheckState() override {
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

QFont font_for(const std::optional<FontLook>& look, const QFont& base) {
  QFont f = base;
  if (!look) return f;
  if (!look->face.empty()) f.setFamily(qs(look->face));
  if (look->size_px > 0) f.setPixelSize(look->size_px);
  f.setBold(look->bold);
  return f;
}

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

QWidget* make_shape_frame(const ElementDescription& e, QWidget* parent) {
  return new ShapeFrame(e.look.line.value_or(QColor(Qt::black)), e.look.line_width, parent);
}

QWidget* make_picture_box(const OpenWindow& w, const ElementDescription& e, QWidget* parent) {
  const Look& look = e.look;
  QPixmap picture;
  if (!look.picture.empty() && !picture.load(qs(":/" + look.picture)))
    fail(ControlRef::named(w.name, e.name), "picture '" + look.picture + "' cannot be read");
  return new PictureBox(look.background, picture, look.picture_mode, parent);
}

// A transparent label, a plain label or a hyperlink label.
QWidget* make_label(const OpenWindow& w, const ElementDescription& e, QWidget* parent) {
  const Look& look = e.look;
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
  return label;
}

QWidget* make_drawn_button(const OpenWindow& w, const ElementDescription& e, QWidget* parent) {
  const Look& look = e.look;
  QColor text = look.colour.value_or(QColor(Qt::black));
  QColor background = look.background.value_or(QColor(Qt::white));
  auto* button = new DrawnButton(text, background, look.hover_colour.value_or(text),
                                 look.hover_background.value_or(background), parent);
  button->set_caption(qs(e.text));
  std::string window = w.name, control = e.name;
  QObject::connect(button, &DrawnButton::clicked, [window, control] { fire(window, control, Event::Clicked); });
  return button;
}

QWidget* make_tab_control(const ElementDescription& e, QWidget* parent) {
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
  return tabs;
}

QWidget* make_combo_box(const ElementDescription& e, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(true);
  keep_typed_text(combo);
  for (const std::string& item : e.items) combo->addItem(qs(item));
  combo->setEditText(qs(e.text));
  return combo;
}

QWidget* make_edit_box(const ElementDescription& e, QWidget* parent) {
  const Look& look = e.look;
  QWidget* widget = nullptr;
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
  return widget;
}

QWidget* make_check_box(const ElementDescription& e, QWidget* parent) {
  auto* box = new QCheckBox(qs(e.text), parent);
  box->setChecked(e.checked);
  apply_text_colours(box, e.look);
  return box;
}

QWidget* make_radio_button(const ElementDescription& e, QWidget* parent) {
  auto* radio = new RadioButton(qs(e.text), parent);
  radio->setChecked(e.checked);
  apply_text_colours(radio, e.look);
  return radio;
}

QWidget* make_list_view(const ElementDescription& e, QWidget* parent) {
  std::vector<std::pair<platform::Text, int>> columns;
  for (const ColumnDescription& c : e.columns) columns.emplace_back(platform::gbk(c.title), c.width);
  return new ListViewWidget(columns, parent);
}

// A timer shows nothing; it belongs to the window and ticks once the window runs.
void add_timer(OpenWindow& w, const ElementDescription& e) {
  auto* timer = new QTimer(w.top);
  timer->setInterval(e.period_ms);
  timer->setTimerType(Qt::PreciseTimer);
  std::string window = w.name, control = e.name;
  QObject::connect(timer, &QTimer::timeout, [window, control] { fire(window, control, Event::Tick); });
  w.timers.emplace(e.name, timer);
}

// What every visible element takes from its description, whatever its kind.
void apply_common(QWidget* widget, const ElementDescription& e) {
  widget->setGeometry(e.left, e.top, e.width, e.height);
  if (e.look.font && e.kind != ElementKind::HyperlinkLabel) widget->setFont(font_for(e.look.font, widget->font()));
  widget->setEnabled(e.enabled);
  if (!e.visible) widget->hide();
  const bool takes_clicked_focus = e.kind == ElementKind::EditBox || e.kind == ElementKind::ComboBox;
  widget->setFocusPolicy(e.tab_stop ? Qt::StrongFocus : (takes_clicked_focus ? Qt::ClickFocus : Qt::NoFocus));
  widget->setObjectName(qs(e.name));
}

}  // namespace

QWidget* make_element(OpenWindow& w, const ElementDescription& e, QWidget* parent) {
  QWidget* widget = nullptr;
  switch (e.kind) {
    case ElementKind::Window: return nullptr;
    case ElementKind::ShapeFrame: widget = make_shape_frame(e, parent); break;
    case ElementKind::PictureBox: widget = make_picture_box(w, e, parent); break;
    case ElementKind::TransparentLabel:
    case ElementKind::Label:
    case ElementKind::HyperlinkLabel: widget = make_label(w, e, parent); break;
    case ElementKind::DrawnButton: widget = make_drawn_button(w, e, parent); break;
    case ElementKind::TabControl: widget = make_tab_control(e, parent); break;
    case ElementKind::ComboBox: widget = make_combo_box(e, parent); break;
    case ElementKind::EditBox: widget = make_edit_box(e, parent); break;
    case ElementKind::CheckBox: widget = make_check_box(e, parent); break;
    case ElementKind::RadioButton: widget = make_radio_button(e, parent); break;
    case ElementKind::ListView: widget = make_list_view(e, parent); break;
    case ElementKind::Timer: add_timer(w, e); return nullptr;
    case ElementKind::ExternalDatabase: w.element_objects.emplace(e.name, std::any()); return nullptr;
  }
  if (!widget) return nullptr;
  apply_common(widget, e);
  return widget;
}

}  // namespace toolkit
