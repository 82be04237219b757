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
  // Elements that store no font take the system's default face, a CJK face whose
  // Latin letters and blanks are half a character wide; the layouts (runs of blanks
  // under a button, spaced captions) count on those widths.
  QFont base(QStringLiteral("WenQuanYi Micro Hei Mono"));
  base.setPixelSize(12);
  QApplication::setFont(base);
  QApplication::setQuitOnLastWindowClosed(false);
}

}  // namespace toolkit
