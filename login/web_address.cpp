/*
 * Refuses blanks and control bytes first, then has QUrl parse strictly and checks scheme and host.
 */
#include "login/web_address.h"

#include <QString>
#include <QUrl>

namespace login {

bool is_web_address_allowed(const platform::Text& address) {
  // Bytes are read as unsigned, so GBK bytes from 0x80 up pass this test.
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7f) return false;
  QUrl url(platform::qstring_from_text(address), QUrl::StrictMode);
  if (!url.isValid()) return false;
  QString scheme = url.scheme();  // QUrl gives the scheme in lower case
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  return !url.host().isEmpty();
}

}  // namespace login
