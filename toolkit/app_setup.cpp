#include "toolkit/app_setup.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

static void init_embedded_resources() { Q_INIT_RESOURCE(resources); }

namespace toolkit {

void setup_application() {
  init_embedded_resources();
  // The descriptions name the face 微软雅黑; WenQuanYi Micro Hei carries the same
  // glyphs on Linux desktops.
  QFont::insertSubstitution(QStringLiteral("微软雅黑"), QStringLiteral("WenQuanYi Micro Hei"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QFont base(QStringLiteral("WenQuanYi Micro Hei"));
  base.setPixelSize(12);
  QApplication::setFont(base);
  QApplication::setQuitOnLastWindowClosed(false);
}

}  // namespace toolkit
