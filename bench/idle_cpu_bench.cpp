// The program left alone on its inspector page with a name typed: the three 10 ms
// timers then look the name up about a hundred times a second each, and that alone
// should take under 22 % of one core. Most of it is the kernel's work of reading
// /proc, which grows with the processes the machine runs.
//
// MainWindow runs on the offscreen platform in a run directory with a remembered
// login, beside an Xvfb holding 50 windows of this process, so that every tick finds
// a process, a window and a title. The event loop runs for ten seconds; the figure is
// the CPU time this process used meanwhile (every thread) against the time passed.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "controls/MainWindow.h"
#include "app/program_start.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tests/helpers/xvfb.h"
#include "toolkit/app_setup.h"
#include "toolkit/toolkit.h"

namespace {

constexpr int kWindows = 50;
constexpr int kIdleMs = 10000;

const toolkit::ControlRef kTabs{controls::MainWindow::选择夹1};
const toolkit::ControlRef kProcessName{controls::MainWindow::进程名字};
const toolkit::ControlRef kWindowHandle{controls::MainWindow::进程句柄};

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// Maps kWindows titled windows owned by this process; the connection stays open
// for as long as they are to exist.
xcb_connection_t* map_own_windows() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_atom_t net_wm_name = intern(c, "_NET_WM_NAME");
  const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
  const xcb_atom_t net_wm_pid = intern(c, "_NET_WM_PID");
  const uint32_t pid = static_cast<uint32_t>(::getpid());
  for (int i = 0; i < kWindows; ++i) {
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, i, i, 100, 60, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const std::string title = "Idle benchmark window " + std::to_string(i);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, net_wm_name, utf8, 8, static_cast<uint32_t>(title.size()),
                        title.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, net_wm_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, w);
  }
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return c;
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_IdleOnInspectorPageWithName(benchmark::State& state) {
  test_helpers::Xvfb server;
  if (!server.start()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  ::setenv("DISPLAY", server.display().c_str(), 1);
  xcb_connection_t* windows_owner = map_own_windows();
  if (!windows_owner) {
    state.SkipWithError("cannot reach the Xvfb");
    return;
  }

  toolkit::set_current_page(kTabs, 2);
  const std::string own_name = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  toolkit::set_text(kProcessName, own_name);

  // Until the page shows a window, so that the measured ticks do the whole work.
  QElapsedTimer waited;
  waited.start();
  while (platform::text_to_int(toolkit::text(kWindowHandle)) <= 0 && waited.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  if (platform::text_to_int(toolkit::text(kWindowHandle)) <= 0) {
    state.SkipWithError("the page found no window of this process");
    xcb_disconnect(windows_owner);
    return;
  }

  double percent = 0;
  for (auto _ : state) {
    QEventLoop loop;
    QTimer::singleShot(kIdleMs, &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    const double cpu_before = cpu_seconds();
    wall.start();
    loop.exec();
    const double cpu = cpu_seconds() - cpu_before;
    percent = 100.0 * cpu / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
  }
  state.counters["cpu_percent_of_one_core"] = percent;

  toolkit::set_text(kProcessName, platform::Text());
  QApplication::processEvents();
  xcb_disconnect(windows_owner);
  ::unsetenv("DISPLAY");
}
BENCHMARK(BM_IdleOnInspectorPageWithName)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::unsetenv("DISPLAY");  // only the benchmark's own Xvfb
  QApplication app(argc, argv);
  toolkit::setup_application();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::string base = (std::filesystem::temp_directory_path() / "zorvo-idle-bench-XXXXXX").string();
  if (!::mkdtemp(base.data())) return 1;
  platform::set_run_directory_for_tests(base);
  std::filesystem::create_directories(base + "/Revozar");
  platform::write_file(base + platform::gbk("/Revozar/验证成功"), "");
  bind_all_handlers();
  toolkit::load_window("MainWindow", toolkit::Load::Modeless);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(base);
  return 0;
}
