#include "toolkit/widgets.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace toolkit {

QString displayed_lines(const QString& stored) {
  QString shown = stored;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

// A width below 1 becomes 1, because Qt takes a pen of width 0 as a hairline, not as no line.
ShapeFrame::ShapeFrame(QColor line, int line_width, QWidget* parent)
    : QWidget(parent), line_(line), line_width_(line_width < 1 ? 1 : line_width) {}

void ShapeFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QPen pen(line_);
  pen.setWidth(line_width_);
  pen.setJoinStyle(Qt::MiterJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Keep the whole stroke inside the element.
  qreal inset = line_width_ / 2.0;
  // The pen is centred on the rectangle: at 100 wide with a 3 wide line, the rectangle runs from
  // 1.5 to 98.5 and the stroke covers 0 to 100.
  p.drawRect(QRectF(inset, inset, width() - line_width_, height() - line_width_));
}

PictureBox::PictureBox(std::optional<QColor> background, QPixmap picture, PictureMode mode,
                       QWidget* parent)
    : QWidget(parent), background_(background), picture_(std::move(picture)), mode_(mode) {}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (background_) p.fillRect(rect(), *background_);
  if (picture_.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  switch (mode_) {
    case PictureMode::Stretch:
      p.drawPixmap(rect(), picture_);
      break;
    case PictureMode::TopLeft:
      p.drawPixmap(0, 0, picture_);
      break;
    case PictureMode::Fit: {
      // A 200 by 100 picture in a 100 by 100 element is fitted to 100 by 50 and drawn from y = 25,
      // centred between two bands of background.
      QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
      QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
      p.drawPixmap(target, picture_);
      break;
    }
  }
}

CaptionLabel::CaptionLabel(std::optional<QColor> background, std::vector<QColor> gradient,
                           QWidget* parent)
    : QLabel(parent), background_(background), gradient_(std::move(gradient)) {
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setTextFormat(Qt::PlainText);
}

void CaptionLabel::set_caption(const QString& caption) {
  caption_ = caption;
  setText(displayed_lines(caption));
}

void CaptionLabel::paintEvent(QPaintEvent* event) {
  if (!gradient_.empty() || background_) {
    QPainter p(this);
    if (!gradient_.empty()) {
      QLinearGradient g(0, 0, 0, height());
      for (size_t i = 0; i < gradient_.size(); ++i)
        g.setColorAt(gradient_.size() == 1 ? 0.0 : double(i) / double(gradient_.size() - 1), gradient_[i]);
      p.fillRect(rect(), g);
    } else {
      p.fillRect(rect(), *background_);
    }
  }
  if (blank_width_ > 0 && !caption_.contains(QChar('\n'))) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    QFontMetricsF metrics(font());
    qreal baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    qsizetype leading = 0;
    while (leading < caption_.size() && caption_[leading] == QChar(' ')) ++leading;
    qreal x = std::max(leading * blank_width_, leading_room_);
    for (QChar c : QStringView(caption_).mid(leading)) {
      if (c == QChar(' ')) {
        x += blank_width_;
        continue;
      }
      p.drawText(QPointF(x, baseline), QString(c));
      x += metrics.horizontalAdvance(c);
    }
    return;
  }
  QLabel::paintEvent(event);
}

void CaptionLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    event->accept();
    emit left_button_pressed();
    return;
  }
  QLabel::mousePressEvent(event);
}

DrawnButton::DrawnButton(QColor text, QColor background, QColor hover_text, QColor hover_background,
                         QWidget* parent)
    : QWidget(parent),
      text_(text),
      background_(background),
      hover_text_(hover_text),
      hover_background_(hover_background) {
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
}

void DrawnButton::set_caption(const QString& caption) {
  caption_ = caption;
  update();
}

void DrawnButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), hovered_ ? hover_background_ : background_);
  p.setPen(hovered_ ? hover_text_ : text_);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, displayed_lines(caption_));
  if (hasFocus()) draw_focus_mark(p);
}

// A dotted rectangle inside the edge, one pixel on and one off, as the platform
// marks the focused button, in the caption's colour so that it shows on the button.
void DrawnButton::draw_focus_mark(QPainter& p) {
  QPen pen(hovered_ ? hover_text_ : text_, 0);
  pen.setDashPattern({1, 1});
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(rect()).adjusted(2.5, 2.5, -3.5, -3.5));
}

void DrawnButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void DrawnButton::leaveEvent(QEvent*) {
  hovered_ = false;
  pressed_ = false;
  update();
}

void DrawnButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  event->accept();
}

void DrawnButton::mouseReleaseEvent(QMouseEvent* event) {
  bool was_pressed = pressed_;
  pressed_ = false;
  event->accept();
  // A click needs the left button pressed and released here; releasing it outside the element
  // cancels the click.
  if (event->button() == Qt::LeftButton && was_pressed && rect().contains(event->position().toPoint()))
    emit clicked();
}

void DrawnButton::keyPressEvent(QKeyEvent* event) {
  // Keys click on the press and leave pressed_ alone; other keys go on to the base class.
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    emit clicked();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace toolkit
