#include <QApplication>
#include <gtest/gtest.h>

#include "toolkit/app_setup.h"

int main(int argc, char** argv) {
  // Window tests run on Qt's offscreen platform unless the caller chose another.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  toolkit::setup_application();
  return RUN_ALL_TESTS();
}
