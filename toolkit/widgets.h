#pragma once
// The self-drawn element kinds of the window descriptions. The standard kinds (tab
// control, combo box, edit boxes, check box, radio button) are Qt's own widgets,
// set up by the loader.

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <optional>
#include <vector>

#include "toolkit/description.h"

class QPainter;

namespace toolkit {

// A rectangle outline of the element's full size; holds children.
class ShapeFrame : public QWidget {
 public:
  ShapeFrame(QColor line, int line_width, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor line_;
  int line_width_;
};

// Background colour and an optional picture, stretched, unscaled from the top left,
// or fitted with its aspect kept; holds children.
class PictureBox : public QWidget {
 public:
  PictureBox(std::optional<QColor> background, QPixmap picture, PictureMode mode, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::optional<QColor> background_;
  QPixmap picture_;
  PictureMode mode_;
};

// Transparent label, label (plain or gradient background) and hyperlink label. The
// caption is kept as stored ("\r\n" line breaks) and shown with plain line breaks.
class CaptionLabel : public QLabel {
  Q_OBJECT
 public:
  CaptionLabel(std::optional<QColor> background, std::vector<QColor> gradient, QWidget* parent);
  void set_caption(const QString& caption);
  const QString& caption() const { return caption_; }
  // Draws every blank of a one-line caption this wide instead of the face's own width.
  void set_blank_width(qreal px) { blank_width_ = px; }
  // Draws the leading blanks of such a caption together at least this wide: the room
  // for what lies over the label's left end.
  void set_leading_room(qreal px) { leading_room_ = px; }

 signals:
  void left_button_pressed();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;

 private:
  QString caption_;
  std::optional<QColor> background_;
  std::vector<QColor> gradient_;
  qreal blank_width_ = 0;
  qreal leading_room_ = 0;
};

// A flat button drawn in its stored colours, with its own colours under the pointer.
class DrawnButton : public QWidget {
  Q_OBJECT
 public:
  DrawnButton(QColor text, QColor background, QColor hover_text, QColor hover_background,
              QWidget* parent);
  void set_caption(const QString& caption);
  const QString& caption() const { return caption_; }
  bool hovered() const { return hovered_; }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  void draw_focus_mark(QPainter& p);

  QString caption_;
  QColor text_, background_, hover_text_, hover_background_;
  bool hovered_ = false;
  bool pressed_ = false;
};

// "\r\n" as Qt shows a line break.
QString displayed_lines(const QString& stored);

}  // namespace toolkit
