#include "toolkit/app_setup.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QStyleFactory>
#include <QTranslator>

static void init_embedded_resources() { Q_INIT_RESOURCE(resources); }

namespace toolkit {
namespace {

// Every text of the program is Chinese, so the buttons Qt draws itself (message
// boxes' Yes, No and OK) take Qt's Chinese translation, whatever the user's locale.
void load_qt_chinese_translation() {
  auto* translator = new QTranslator(qApp);
  if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(translator);
  else
    delete translator;  // Qt's English texts remain
}

}  // namespace

void setup_application() {
  init_embedded_resources();
  // The descriptions name the face 微软雅黑; WenQuanYi Micro Hei carries the same
  // glyphs on Linux desktops.
  QFont::insertSubstitution(QStringLiteral("微软雅黑"), QStringLiteral("WenQuanYi Micro Hei"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // Elements that store no font take the system's default face, a CJK face whose
  // Latin letters and blanks are exactly half a character wide; the layouts (runs of
  // blanks under a button, sentences filling their label) count on those widths.
  // WenQuanYi Micro Hei Mono's are 0.6 of a character, which pushes such sentences
  // past their labels' right edges.
  QFont base(QStringLiteral("WenQuanYi Zen Hei Mono"));
  base.setPixelSize(12);
  QApplication::setFont(base);
  QApplication::setQuitOnLastWindowClosed(false);
  load_qt_chinese_translation();
}

}  // namespace toolkit
