#include "test_support.h"

#include <QThread>
#include <cstdlib>
#include <filesystem>

#include "toolkit/description.h"
#include "toolkit/testing.h"

namespace test_support {

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

void pump_events(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

void reset_toolkit() {
  // Bindings go before the windows, so that closing them runs no handler of a finished test, whose
  // captured locals may be gone.
  toolkit::clear_bindings();
  for (const std::string& w : toolkit::described_windows()) toolkit::destroy_window(w);
  // Plain event processing can leave deferred deletions pending; this carries them out now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  toolkit::clear_message_boxes_asked();
}

std::string make_temp_dir(const std::string& prefix) {
  // mkdtemp replaces the six X characters in place, so it needs a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

}  // namespace test_support
