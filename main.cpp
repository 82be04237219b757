/*
 * Makes sure a display is configured, sets up Qt and the toolkit, and binds and checks the
 * handlers before program_start; a missing display exits with 1, a description error with 2.
 */
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/program_start.h"
#include "toolkit/app_setup.h"
#include "toolkit/toolkit.h"

int main(int argc, char** argv) {
  const char* platform_name = std::getenv("QT_QPA_PLATFORM");
  const char* display = std::getenv("DISPLAY");
  if ((!platform_name || !*platform_name) && (!display || !*display)) {
    std::fprintf(stderr, "zorvo needs an X11 display to show its windows, and no DISPLAY is set.\n");
    return 1;
  }
  // QApplication chooses its platform plugin during construction, so the variable must be set
  // before that.
  if (!platform_name || !*platform_name) setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("zorvo"));
  toolkit::setup_application();
  try {
    bind_all_handlers();
    toolkit::check_descriptions();
  } catch (const toolkit::DescriptionError& error) {
    std::fprintf(stderr, "zorvo: %s\n", error.what());
    return 2;
  }
  program_start();
}
