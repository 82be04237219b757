#include <QApplication>
#include <gtest/gtest.h>

#include "toolkit/app_setup.h"

int main(int argc, char** argv) {
  // Window tests run on Qt's offscreen platform unless the caller chose another.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  // Death tests re-run the binary instead of forking a process that holds Qt's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QApplication app(argc, argv);
  toolkit::setup_application();
  return RUN_ALL_TESTS();
}
