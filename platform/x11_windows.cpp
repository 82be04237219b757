#include "platform/x11_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gbk_cut.h"

namespace platform {
namespace {

// Counts GBK bytes without a terminator. It bounds titles only; class names are not cut to it.
constexpr size_t kTitleBytes = 254;
// Enough UTF-8 for any title that still has 254 bytes once in GBK: every character
// takes at most 4 bytes here and at least 1 there.
constexpr uint32_t kTextFetchUnits = 512;  // 32-bit units, 2048 bytes

// xcb allocates replies with malloc, so they must go back through free, not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Collects a reply; an error (a window that is gone, a broken connection) gives
// nothing. Errors must be taken here, or xcb queues them as events nobody reads.
template <class T, class Cookie, class Fn>
Reply<T> take(xcb_connection_t* c, Cookie cookie, Fn reply_fn) {
  // Stays null when the request succeeds, and free accepts null, so both outcomes share one path.
  xcb_generic_error_t* error = nullptr;
  Reply<T> reply(reply_fn(c, cookie, &error));
  std::free(error);
  return reply;
}

// A dead server turns xcb's next write into SIGPIPE, which would end the program.
// Held for the span of every call that talks to the server; a SIGPIPE raised
// meanwhile is taken off this thread before the old mask comes back.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already pending belongs to someone else. Noting it before blocking lets
    // the destructor leave that one in place.
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    if (!already_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        // The zero timeout takes the pending signal and returns at once instead of waiting for
        // one.
        timespec zero{0, 0};
        sigtimedwait(&pipe_, nullptr, &zero);
      }
    }
    // This must come last: restoring the mask with our SIGPIPE still pending would deliver it on
    // the spot.
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool already_pending_ = false;
};

struct Atoms {
  xcb_atom_t compound_text = XCB_ATOM_NONE;
  xcb_atom_t wm_state = XCB_ATOM_NONE;
  xcb_atom_t net_client_list = XCB_ATOM_NONE;
  xcb_atom_t net_supporting_wm_check = XCB_ATOM_NONE;
  xcb_atom_t net_wm_name = XCB_ATOM_NONE;
  xcb_atom_t net_wm_pid = XCB_ATOM_NONE;
  xcb_atom_t utf8_string = XCB_ATOM_NONE;
};

struct Connection {
  xcb_connection_t* c = nullptr;
  std::string display;
  xcb_window_t root = XCB_WINDOW_NONE;
  Atoms atoms;
  bool has_client_ids = false;  // the X-Resource extension, 1.2 or later
  // The X library's text conversions need a display of their own on the same
  // server; opened the first time a title needs one.
  Display* xlib = nullptr;
};

// No lock guards this, so the functions that use it must not run at the same time on several
// threads.
Connection g_x;

// Xlib ends the program when its connection breaks, unless its handler returns. The
// handler is the whole program's, so it is ours only while this layer uses Xlib.
int return_from_io_error(Display*) { return 0; }
void stay_after_io_error(Display*, void*) {}

class XlibIoGuard {
 public:
  XlibIoGuard() : old_(XSetIOErrorHandler(return_from_io_error)) {}
  ~XlibIoGuard() { XSetIOErrorHandler(old_); }
  XlibIoGuard(const XlibIoGuard&) = delete;
  XlibIoGuard& operator=(const XlibIoGuard&) = delete;

 private:
  XIOErrorHandler old_;
};

void disconnect() {
  if (g_x.xlib) {
    XlibIoGuard guard;
    XCloseDisplay(g_x.xlib);
  }
  if (g_x.c) xcb_disconnect(g_x.c);
  g_x = Connection();
}

// The X library's display for text conversions; null when it cannot be had.
Display* xlib_display() {
  if (g_x.xlib) return g_x.xlib;
  XlibIoGuard guard;
  Display* d = XOpenDisplay(g_x.display.c_str());
  if (!d) return nullptr;
  XSetIOErrorExitHandler(d, stay_after_io_error, nullptr);
  // The conversions look these up by name; asked once, they are answered from
  // Xlib's own store from then on, without a word to the server.
  char* names[] = {const_cast<char*>("COMPOUND_TEXT"), const_cast<char*>("UTF8_STRING"),
                   const_cast<char*>("TEXT"), const_cast<char*>("STRING")};
  Atom atoms[4];
  XInternAtoms(d, names, 4, False, atoms);
  g_x.xlib = d;
  return d;
}

bool query_client_ids_support(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
  if (!ext || !ext->present) return false;
  auto version = take<xcb_res_query_version_reply_t>(c, xcb_res_query_version(c, 1, 2), xcb_res_query_version_reply);
  return version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
}

bool intern_atoms(xcb_connection_t* c, Atoms& atoms) {
  struct Wanted {
    const char* name;
    xcb_atom_t* slot;
  } wanted[] = {
      {"COMPOUND_TEXT", &atoms.compound_text},
      {"WM_STATE", &atoms.wm_state},
      {"_NET_CLIENT_LIST", &atoms.net_client_list},
      {"_NET_SUPPORTING_WM_CHECK", &atoms.net_supporting_wm_check},
      {"_NET_WM_NAME", &atoms.net_wm_name},
      {"_NET_WM_PID", &atoms.net_wm_pid},
      {"UTF8_STRING", &atoms.utf8_string},
  };
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (const Wanted& w : wanted)
    cookies.push_back(xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(w.name)), w.name));
  bool ok = true;
  for (size_t i = 0; i < cookies.size(); ++i) {
    auto reply = take<xcb_intern_atom_reply_t>(c, cookies[i], xcb_intern_atom_reply);
    if (reply)
      *wanted[i].slot = reply->atom;
    else
      ok = false;
  }
  return ok;
}

// The live connection to $DISPLAY, opened when there is none; null without a server.
xcb_connection_t* connection() {
  const char* env = std::getenv("DISPLAY");
  std::string display = env ? env : "";
  if (g_x.c && (xcb_connection_has_error(g_x.c) || display != g_x.display)) disconnect();
  if (g_x.c) {
    // Nothing is asked for, but the server may still send notices; keep the queue empty.
    while (xcb_generic_event_t* e = xcb_poll_for_event(g_x.c)) std::free(e);
    return g_x.c;
  }
  if (display.empty()) return nullptr;
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(display.c_str(), &screen_number);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  Connection fresh;
  fresh.c = c;
  fresh.display = display;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
    if (i == screen_number) {
      fresh.root = it.data->root;
      break;
    }
  }
  if (fresh.root == XCB_WINDOW_NONE || !intern_atoms(c, fresh.atoms)) {
    xcb_disconnect(c);
    return nullptr;
  }
  fresh.has_client_ids = query_client_ids_support(c);
  g_x = fresh;
  return g_x.c;
}

// --- what is known of one window ---------------------------------------------------

enum Facts : unsigned {
  kAttributes = 1,
  kTitle = 2,
  kClass = 4,
  kPid = 8,
  kState = 16,  // WM_STATE: only worth asking of a window that is not viewable
  kAll = kAttributes | kTitle | kClass | kPid,
};

struct WindowFacts {
  bool exists = false;  // false when any asked-for request found no such window
  bool viewable = false;
  bool managed = false;  // WM_STATE Normal or Iconic
  bool pid_set = false;  // _NET_WM_PID was there
  bool visible() const { return viewable || managed; }
  Text title;       // GBK, at most kTitleBytes
  Text class_name;  // GBK
  int32_t pid = 0;
};

struct FactCookies {
  xcb_get_window_attributes_cookie_t attributes{};
  xcb_get_property_cookie_t wm_state{};
  xcb_get_property_cookie_t net_wm_name{};
  xcb_get_property_cookie_t wm_name{};
  xcb_get_property_cookie_t wm_class{};
  xcb_get_property_cookie_t net_wm_pid{};
};

std::string utf8_from_latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char ch : bytes) {
    if (ch < 0x80) {
      out.push_back(static_cast<char>(ch));
    } else {
      // Latin-1 byte values equal their code points, so two UTF-8 bytes are enough: 0xE9 becomes
      // 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
      out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
  }
  return out;
}

// The view points into the reply, which must outlive it. A property that is not set has format 0
// and gives an empty view.
std::string_view property_bytes(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 8) return {};
  return std::string_view(static_cast<const char*>(xcb_get_property_value(reply)),
                          static_cast<size_t>(xcb_get_property_value_length(reply)));
}

Text cut_title(Text gbk) {
  gbk.resize(gbk_prefix_length(gbk, kTitleBytes));
  return gbk;
}

// COMPOUND_TEXT through the X library's conversion; nothing when it cannot convert.
std::optional<std::string> utf8_from_compound_text(std::string_view bytes) {
  Display* d = xlib_display();
  if (!d) return std::nullopt;
  XlibIoGuard guard;
  std::string value(bytes);
  XTextProperty property;
  property.value = reinterpret_cast<unsigned char*>(value.data());
  property.encoding = g_x.atoms.compound_text;
  property.format = 8;
  property.nitems = value.size();
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(d, &property, &list, &count) < 0 || !list) return std::nullopt;
  std::string out;
  // A text property may hold several texts, zero-separated; a title is the first.
  if (count > 0) out = list[0];
  XFreeStringList(list);
  return out;
}

// WM_NAME by its type: UTF-8, COMPOUND_TEXT, else Latin-1 (STRING).
std::string utf8_from_wm_name(const xcb_get_property_reply_t* wm_name) {
  std::string_view bytes = property_bytes(wm_name);
  if (wm_name->type == g_x.atoms.utf8_string) return std::string(bytes);
  if (wm_name->type == g_x.atoms.compound_text) {
    if (auto utf8 = utf8_from_compound_text(bytes)) return *utf8;
    // Without the conversion, the plain characters still read right.
    std::string plain;
    for (char ch : bytes)
      if (ch >= 0x20 && ch < 0x7F) plain.push_back(ch);
    return plain;
  }
  return utf8_from_latin1(bytes);
}

// _NET_WM_NAME when it is set as UTF8_STRING; else WM_NAME.
Text decode_title(const Atoms& atoms, const xcb_get_property_reply_t* net_wm_name,
                  const xcb_get_property_reply_t* wm_name) {
  if (net_wm_name && net_wm_name->type == atoms.utf8_string && net_wm_name->format == 8)
    return cut_title(gbk_from_utf8(property_bytes(net_wm_name)));
  if (!wm_name || wm_name->type == XCB_ATOM_NONE) return Text();
  return cut_title(gbk_from_utf8(utf8_from_wm_name(wm_name)));
}

// WM_CLASS holds "instance\0class\0".
Text decode_class(const xcb_get_property_reply_t* wm_class) {
  std::string_view bytes = property_bytes(wm_class);
  // For "xterm\0XTerm\0" the first zero is at 5 and the result is "XTerm". A missing final zero is
  // tolerated; without any zero the class is empty.
  size_t first = bytes.find('\0');
  if (first == std::string_view::npos) return Text();
  std::string_view rest = bytes.substr(first + 1);
  return gbk_from_utf8(utf8_from_latin1(rest.substr(0, rest.find('\0'))));
}

// A window that a manager manages and shows or has minimised, or keeps on another
// desktop, both of which it unmaps: WM_STATE Normal or Iconic. Withdrawn is hidden.
bool managed_on_screen(const xcb_get_property_reply_t* wm_state) {
  constexpr uint32_t kNormalState = 1, kIconicState = 3;
  if (wm_state->format != 32 || xcb_get_property_value_length(wm_state) < 4) return false;
  uint32_t value;
  std::memcpy(&value, xcb_get_property_value(wm_state), sizeof value);
  return value == kNormalState || value == kIconicState;
}

FactCookies send_fact_requests(xcb_connection_t* c, const Atoms& atoms, xcb_window_t w,
                               unsigned which) {
  FactCookies k;
  if (which & kAttributes) k.attributes = xcb_get_window_attributes(c, w);
  if (which & kState) k.wm_state = xcb_get_property(c, 0, w, atoms.wm_state, atoms.wm_state, 0, 1);
  if (which & kTitle) {
    k.net_wm_name = xcb_get_property(c, 0, w, atoms.net_wm_name, atoms.utf8_string, 0, kTextFetchUnits);
    k.wm_name = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kTextFetchUnits);
  }
  if (which & kClass)
    k.wm_class = xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kTextFetchUnits);
  if (which & kPid) k.net_wm_pid = xcb_get_property(c, 0, w, atoms.net_wm_pid, XCB_ATOM_CARDINAL, 0, 1);
  return k;
}

WindowFacts collect_fact_replies(xcb_connection_t* c, const Atoms& atoms, const FactCookies& k,
                                 unsigned which) {
  WindowFacts f;
  f.exists = true;
  if (which & kAttributes) {
    auto a = take<xcb_get_window_attributes_reply_t>(c, k.attributes, xcb_get_window_attributes_reply);
    if (!a) f.exists = false;
    else f.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  if (which & kState) {
    auto state = take<xcb_get_property_reply_t>(c, k.wm_state, xcb_get_property_reply);
    if (!state) f.exists = false;
    else f.managed = managed_on_screen(state.get());
  }
  if (which & kTitle) {
    auto net = take<xcb_get_property_reply_t>(c, k.net_wm_name, xcb_get_property_reply);
    auto old = take<xcb_get_property_reply_t>(c, k.wm_name, xcb_get_property_reply);
    if (!net || !old) f.exists = false;
    else f.title = decode_title(atoms, net.get(), old.get());
  }
  if (which & kClass) {
    auto cls = take<xcb_get_property_reply_t>(c, k.wm_class, xcb_get_property_reply);
    if (!cls) f.exists = false;
    else f.class_name = decode_class(cls.get());
  }
  if (which & kPid) {
    auto pid = take<xcb_get_property_reply_t>(c, k.net_wm_pid, xcb_get_property_reply);
    if (!pid) {
      f.exists = false;
    } else if (pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4) {
      uint32_t value;
      std::memcpy(&value, xcb_get_property_value(pid.get()), sizeof value);
      f.pid = static_cast<int32_t>(value);
      f.pid_set = true;
    }
  }
  if (!f.exists) return WindowFacts();
  return f;
}

// The process of the local client that made `w`, as the server knows it: for the
// many older programs that do not name themselves in _NET_WM_PID.
xcb_res_query_client_ids_cookie_t ask_client_pid(xcb_connection_t* c, xcb_window_t w) {
  xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  return xcb_res_query_client_ids(c, 1, &spec);
}

int32_t client_pid(xcb_connection_t* c, xcb_res_query_client_ids_cookie_t cookie) {
  auto reply = take<xcb_res_query_client_ids_reply_t>(c, cookie, xcb_res_query_client_ids_reply);
  if (!reply) return 0;
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
    if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
    if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
    return static_cast<int32_t>(*xcb_res_client_id_value_value(it.data));
  }
  return 0;
}

xcb_window_t window_of(HWND hwnd) { return static_cast<xcb_window_t>(static_cast<uint32_t>(hwnd)); }

// --- the batch of one enumeration -----------------------------------------------

struct EnumBatch {
  std::unordered_map<xcb_window_t, WindowFacts> facts;
};

// Set only while EnumWindows runs its callbacks.
EnumBatch* g_batch = nullptr;

// What the callers below need of one window: from the running enumeration's batch
// when it holds the window, else asked of the server there and then.
WindowFacts facts_of(HWND hwnd, unsigned which) {
  xcb_window_t w = window_of(hwnd);
  if (g_batch) {
    auto it = g_batch->facts.find(w);
    if (it != g_batch->facts.end()) return it->second;
  }
  SigpipeBlock guard;
  xcb_connection_t* c = connection();
  if (!c) return WindowFacts();
  FactCookies k = send_fact_requests(c, g_x.atoms, w, which);
  WindowFacts f = collect_fact_replies(c, g_x.atoms, k, which);
  if ((which & kPid) && f.exists && !f.pid_set && g_x.has_client_ids) f.pid = client_pid(c, ask_client_pid(c, w));
  return f;
}

std::vector<xcb_window_t> window_ids(const xcb_get_property_reply_t* reply) {
  std::vector<xcb_window_t> ids;
  if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32) return ids;
  auto* data = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
  // The length is in bytes and an id takes four: 12 bytes give three windows.
  ids.assign(data, data + xcb_get_property_value_length(reply) / 4);
  return ids;
}

// The client windows: the window manager's list while one runs (its check window
// names itself), else the root's children in stacking order.
std::optional<std::vector<xcb_window_t>> top_level_windows(xcb_connection_t* c) {
  const Atoms& atoms = g_x.atoms;
  auto client_list_cookie =
      xcb_get_property(c, 0, g_x.root, atoms.net_client_list, XCB_ATOM_WINDOW, 0, 1u << 16);
  auto check_cookie = xcb_get_property(c, 0, g_x.root, atoms.net_supporting_wm_check, XCB_ATOM_WINDOW, 0, 1);
  auto tree_cookie = xcb_query_tree(c, g_x.root);
  auto client_list = take<xcb_get_property_reply_t>(c, client_list_cookie, xcb_get_property_reply);
  auto check = take<xcb_get_property_reply_t>(c, check_cookie, xcb_get_property_reply);
  auto tree = take<xcb_query_tree_reply_t>(c, tree_cookie, xcb_query_tree_reply);
  // The tree is asked for even when the manager's list will be used: without it the whole
  // enumeration counts as failed.
  if (!tree) return std::nullopt;

  std::vector<xcb_window_t> check_ids = window_ids(check.get());
  std::vector<xcb_window_t> clients = window_ids(client_list.get());
  if (!check_ids.empty() && client_list && client_list->type == XCB_ATOM_WINDOW) {
    // A window manager that has gone leaves its properties behind; only its check
    // window pointing at itself says it still runs.
    auto self_cookie =
        xcb_get_property(c, 0, check_ids[0], atoms.net_supporting_wm_check, XCB_ATOM_WINDOW, 0, 1);
    auto self = take<xcb_get_property_reply_t>(c, self_cookie, xcb_get_property_reply);
    std::vector<xcb_window_t> self_ids = window_ids(self.get());
    // A running manager with an empty list gives an empty result; it does not fall back to the
    // root's children.
    if (!self_ids.empty() && self_ids[0] == check_ids[0]) return clients;
  }
  auto* children = xcb_query_tree_children(tree.get());
  // The children lie inside the tree reply, so they are copied before it is freed.
  return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
}

// Restoring the previous batch, not null, lets a callback start an enumeration of its own; the
// destructor also does so when a callback throws.
struct BatchScope {
  EnumBatch* previous;
  explicit BatchScope(EnumBatch* b) : previous(g_batch) { g_batch = b; }
  ~BatchScope() { g_batch = previous; }
};

// Latin-1 of a UTF-8 text, '?' for each character that it lacks; `fits` tells
// whether there were none.
std::string latin1_from_utf8(std::string_view utf8, bool& fits) {
  std::string latin1;
  fits = true;
  for (size_t i = 0; i < utf8.size();) {
    auto ch = static_cast<unsigned char>(utf8[i]);
    size_t length = ch < 0x80 ? 1 : ch >= 0xF0 ? 4 : ch >= 0xE0 ? 3 : 2;
    if (ch < 0x80) {
      latin1.push_back(static_cast<char>(ch));
    } else if ((ch == 0xC2 || ch == 0xC3) && i + 1 < utf8.size()) {
      latin1.push_back(static_cast<char>(((ch & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
    } else {
      latin1.push_back('?');
      fits = false;
    }
    i += length;
  }
  return latin1;
}

// WM_NAME for a title: STRING (Latin-1) where it holds the title, else COMPOUND_TEXT,
// the two types the ICCCM gives it.
std::pair<xcb_atom_t, std::string> wm_name_of(const std::string& utf8) {
  bool fits = true;
  std::string latin1 = latin1_from_utf8(utf8, fits);
  if (fits) return {XCB_ATOM_STRING, latin1};
  if (Display* d = xlib_display()) {
    XlibIoGuard guard;
    char* list[] = {const_cast<char*>(utf8.c_str())};
    XTextProperty property{};
    // A count above 0 is of characters that no character set of the type holds,
    // written as a default character; the rest of the title stands.
    if (Xutf8TextListToTextProperty(d, list, 1, XCompoundTextStyle, &property) >= 0 && property.value) {
      std::string bytes(reinterpret_cast<const char*>(property.value), property.nitems);
      XFree(property.value);
      return {g_x.atoms.compound_text, bytes};
    }
  }
  // No conversion at hand: what Latin-1 holds, the rest as '?'.
  return {XCB_ATOM_STRING, latin1};
}

int copy_out(const Text& text, char* buffer, int max_count) {
  if (!buffer || max_count <= 0) return 0;
  // max_count includes the terminator: "Terminal" with 5 gives "Term" plus the zero byte, and 4 is
  // returned.
  size_t n = gbk_prefix_length(text, static_cast<size_t>(max_count) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!lpEnumFunc) return 0;
  EnumBatch batch;
  std::vector<xcb_window_t> order;
  {
    SigpipeBlock guard;
    xcb_connection_t* c = connection();
    if (!c) return 0;
    auto windows = top_level_windows(c);
    if (!windows) return 0;
    std::vector<FactCookies> cookies;
    cookies.reserve(windows->size());
    for (xcb_window_t w : *windows) cookies.push_back(send_fact_requests(c, g_x.atoms, w, kAll));
    // Then the state of those not viewable, and the owner of each visible window
    // that does not name it. The lookups see only visible windows, so the hidden
    // ones are asked nothing more.
    std::vector<std::pair<xcb_window_t, xcb_res_query_client_ids_cookie_t>> owners;
    std::vector<std::pair<xcb_window_t, FactCookies>> states;
    auto ask_owner = [&](xcb_window_t w, const WindowFacts& f) {
      if (f.visible() && !f.pid_set && g_x.has_client_ids) owners.emplace_back(w, ask_client_pid(c, w));
    };
    for (size_t i = 0; i < windows->size(); ++i) {
      WindowFacts f = collect_fact_replies(c, g_x.atoms, cookies[i], kAll);
      // A window destroyed since the list was read is no longer a top-level window.
      if (!f.exists) continue;
      xcb_window_t w = (*windows)[i];
      if (!batch.facts.emplace(w, std::move(f)).second) continue;
      order.push_back(w);
      const WindowFacts& kept = batch.facts[w];
      if (!kept.viewable) states.emplace_back(w, send_fact_requests(c, g_x.atoms, w, kState));
      ask_owner(w, kept);
    }
    for (const auto& [w, cookie] : states) {
      WindowFacts& f = batch.facts[w];
      f.managed = collect_fact_replies(c, g_x.atoms, cookie, kState).managed;
      ask_owner(w, f);
    }
    for (const auto& [w, cookie] : owners) batch.facts[w].pid = client_pid(c, cookie);
  }
  BatchScope scope(&batch);
  for (xcb_window_t w : order) {
    if (lpEnumFunc(static_cast<HWND>(w), lParam) == 0) return 0;
  }
  return 1;
}

BOOL IsWindowVisible(HWND hWnd) { return facts_of(hWnd, kAttributes | kState).visible() ? 1 : 0; }

int GetWindowTextA(HWND hWnd, char* lpString, int nMaxCount) {
  // Checked before asking for the title, which spares the server request when nothing could be
  // written.
  if (!lpString || nMaxCount <= 0) return 0;
  return copy_out(facts_of(hWnd, kTitle).title, lpString, nMaxCount);
}

int GetClassNameA(HWND hWnd, char* lpClassName, int nMaxCount) {
  if (!lpClassName || nMaxCount <= 0) return 0;
  return copy_out(facts_of(hWnd, kClass).class_name, lpClassName, nMaxCount);
}

// Returns the process id, the same number it stores, and not a thread id. Both are 0 when the
// window is gone or states no pid.
DWORD GetWindowThreadProcessId(HWND hWnd, int32_t* lpdwProcessId) {
  int32_t pid = facts_of(hWnd, kPid).pid;
  if (lpdwProcessId) *lpdwProcessId = pid;
  return static_cast<DWORD>(pid);
}

BOOL SetWindowTextA(HWND hWnd, const char* lpString) {
  std::string utf8 = utf8_from_gbk(lpString ? std::string_view(lpString) : std::string_view());
  SigpipeBlock guard;
  xcb_connection_t* c = connection();
  if (!c) return 0;
  xcb_window_t w = window_of(hWnd);
  auto len = static_cast<uint32_t>(utf8.size());
  xcb_void_cookie_t net = xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w, g_x.atoms.net_wm_name,
                                                      g_x.atoms.utf8_string, 8, len, utf8.data());
  auto [type, bytes] = wm_name_of(utf8);
  xcb_void_cookie_t old = xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, type, 8,
                                                      static_cast<uint32_t>(bytes.size()), bytes.data());
  xcb_generic_error_t* net_error = xcb_request_check(c, net);
  xcb_generic_error_t* old_error = xcb_request_check(c, old);
  bool ok = !net_error && !old_error && !xcb_connection_has_error(c);
  std::free(net_error);
  std::free(old_error);
  return ok ? 1 : 0;
}

Text window_title(HWND hWnd) { return facts_of(hWnd, kTitle).title; }

}  // namespace platform
