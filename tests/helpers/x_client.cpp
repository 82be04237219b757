// A tiny X client for the window tests: one top-level window with the given title,
// class and process id, kept until the process is killed or the server goes away.
// Prints the window id in decimal on stdout once the server has the window.
//
//   zorvo_x_client [--title T] [--class C] [--unmapped] [--legacy-name]
//                  [--wm-name BYTES --wm-name-type TYPE] [--no-pid] [--wm-state N]
//
// --legacy-name sets only WM_NAME (as STRING), the way old clients do; --wm-name then
// sets WM_NAME to BYTES as they stand, of the given type (STRING unless told).
// --no-pid leaves out _NET_WM_PID. --wm-state leaves the window unmapped with the
// WM_STATE that a window manager gives it: 3 minimised (Iconic), 1 (Normal) on
// another desktop, 0 withdrawn.

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

}  // namespace

int main(int argc, char** argv) {
  std::string title = "Zorvo helper";
  std::string cls = "ZorvoHelper";
  bool mapped = true;
  bool legacy_name = false;
  bool with_pid = true;
  int wm_state_value = -1;
  bool own_wm_name = false;
  std::string wm_name;
  std::string wm_name_type = "STRING";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--title" && i + 1 < argc) title = argv[++i];
    else if (arg == "--class" && i + 1 < argc) cls = argv[++i];
    else if (arg == "--unmapped") mapped = false;
    else if (arg == "--legacy-name") legacy_name = true;
    else if (arg == "--wm-name" && i + 1 < argc) own_wm_name = true, wm_name = argv[++i];
    else if (arg == "--wm-name-type" && i + 1 < argc) wm_name_type = argv[++i];
    else if (arg == "--no-pid") with_pid = false;
    else if (arg == "--wm-state" && i + 1 < argc) wm_state_value = std::stoi(argv[++i]), mapped = false;
    else {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return 2;
    }
  }

  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;

  xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 120, 80, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);

  if (legacy_name) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
  } else {
    xcb_atom_t utf8 = intern(c, "UTF8_STRING");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "_NET_WM_NAME"), utf8, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, utf8, 8,
                        static_cast<uint32_t>(title.size()), title.data());
  }
  if (own_wm_name) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, intern(c, wm_name_type.c_str()), 8,
                        static_cast<uint32_t>(wm_name.size()), wm_name.data());
  }
  if (wm_state_value >= 0) {
    const uint32_t state[2] = {static_cast<uint32_t>(wm_state_value), 0};  // no icon window
    xcb_atom_t wm_state = intern(c, "WM_STATE");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wm_state, wm_state, 32, 2, state);
  }
  std::string wm_class = "zorvo-instance";
  wm_class.push_back('\0');
  wm_class += cls;
  wm_class.push_back('\0');
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(wm_class.size()), wm_class.data());
  uint32_t pid = static_cast<uint32_t>(getpid());
  if (with_pid)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  if (mapped) xcb_map_window(c, w);

  // A round trip, so that everything above has been handled before the id goes out.
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  std::printf("%u\n", w);
  std::fflush(stdout);

  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) free(e);
  xcb_disconnect(c);
  return 0;
}
