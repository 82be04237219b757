#pragma once
// Driving modal windows from inside: a load that waits for a window to be destroyed
// keeps handling events, so the steps that answer it run from timers.

#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/testing.h"

namespace window_steps {

inline void click(const toolkit::ControlRef& c) { QTest::mouseClick(toolkit::widget(c), Qt::LeftButton); }

inline std::vector<QPointer<QTimer>>& pending() {
  static std::vector<QPointer<QTimer>> steps;
  return steps;
}

// Runs `step` once `window` is open, from inside whatever load is waiting for it.
inline void when_open(const std::string& window, std::function<void()> step) {
  auto* poll = new QTimer;
  poll->setInterval(2);
  QObject::connect(poll, &QTimer::timeout, [poll, window, step] {
    if (!toolkit::is_window_open(window)) return;
    poll->stop();
    poll->deleteLater();
    step();
  });
  poll->start();
  pending().push_back(poll);
}

// A step whose window never opened must not act on a later test's window.
inline void cancel_pending() {
  for (QPointer<QTimer>& poll : pending())
    if (poll) {
      poll->stop();
      poll->deleteLater();
    }
  pending().clear();
}

// Death tests run in the "threadsafe" style: a forked child would inherit locks held
// by Qt's helper threads and could hang on them, so the child is a fresh process
// that runs the test again from its start. This hands the parent's folder down to
// it, so that the parent can look at what the child left there; the child's own
// fresh folder is removed. Call once in the test body, before the death test, and
// end_shared_folder() after it.
inline std::string shared_folder(const std::string& own) {
  if (const char* parent = std::getenv("ZORVO_DEATH_TEST_FOLDER")) {
    std::filesystem::remove_all(own);
    return parent;
  }
  setenv("ZORVO_DEATH_TEST_FOLDER", own.c_str(), 1);
  return own;
}
inline void end_shared_folder() { unsetenv("ZORVO_DEATH_TEST_FOLDER"); }

}  // namespace window_steps
