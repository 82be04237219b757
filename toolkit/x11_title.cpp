// The title properties of our X windows.

#include <QApplication>
#include <qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <cstdlib>
#include <cstring>

#include "toolkit/open_windows.h"

namespace toolkit {

// Qt names an untitled top-level window after the application; our windows carry
// no title at all, so the title properties are emptied on Qt's own connection, after
// what Qt itself wrote there.
void clear_system_title(QWidget* top) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  auto window = static_cast<xcb_window_t>(top->winId());
  auto atom = [c](const char* name) -> xcb_atom_t {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
  };
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
  xcb_atom_t net_wm_name = atom("_NET_WM_NAME");
  xcb_atom_t utf8 = atom("UTF8_STRING");
  if (net_wm_name != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, net_wm_name, utf8, 8, 0, "");
  xcb_flush(c);
}

}  // namespace toolkit
