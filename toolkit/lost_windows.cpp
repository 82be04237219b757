// Windows of ours that another X client destroyed, and the end of the program once
// nothing of ours is left on screen.

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <xcb/xcb.h>

#include "toolkit/open_windows.h"

namespace toolkit {
namespace {

// Whether the user still sees one of our windows (a minimised one counts: it can be
// brought back from the task bar).
bool anything_on_screen() {
  for (const auto& [_, w] : open_windows())
    if (!w->lost && !w->destroying && w->top && w->top->isVisible()) return true;
  return false;
}

}  // namespace

// Once nothing of ours is left to see or use, the program ends as its close buttons
// end it: code 0, nothing written.
void end_if_only_lost_windows_remain() {
  bool any_lost = false;
  for (const auto& [_, w] : open_windows()) any_lost = any_lost || w->lost;
  if (any_lost && !anything_on_screen()) exit_program(0);
}

namespace {

// Another X client may destroy one of our windows outright (xdotool windowclose,
// XDestroyWindow); Qt goes on as if it were still shown. The X server tells us by a
// DestroyNotify on the window itself.
class LostWindowWatch : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    auto* destroyed = static_cast<xcb_destroy_notify_event_t*>(message);
    for (const auto& [_, w] : open_windows()) {
      // Our own destruction takes a window out of the list before its X window goes.
      if (w->destroying || !w->top || w->top->internalWinId() != destroyed->window) continue;
      w->lost = true;
      if (!anything_on_screen()) exit_program(0);
      // The window loaded last (a box above the others) goes as if destroyed, so that
      // whoever waits for it goes on and the windows beneath are usable again. One
      // beneath another stays as it is, lost: taking it for destroyed would let a run
      // go on past a LoginWindow that was never answered. The program then ends once
      // the windows above it are gone too.
      bool loaded_last = true;
      for (const auto& [_, other] : open_windows())
        if (other.get() != w.get() && other->load_number > w->load_number) loaded_last = false;
      if (loaded_last) {
        std::string name = w->name;
        QTimer::singleShot(0, qApp, [name] { destroy_window(name); });
      }
      break;
    }
    return false;
  }
};

}  // namespace

void watch_for_lost_windows() {
  static bool installed = false;
  if (installed || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  installed = true;
  static LostWindowWatch watch;
  qApp->installNativeEventFilter(&watch);
}

}  // namespace toolkit
