// The browser call.

#include <QDesktopServices>
#include <QUrl>

#include "toolkit/toolkit.h"

namespace toolkit {

bool open_web_address(const Text& address) {
  return QDesktopServices::openUrl(QUrl(platform::qstring_from_text(address), QUrl::StrictMode));
}

}  // namespace toolkit
