// One tick of each of the inspector's three timers with a name typed: the process
// lookup on this machine's process table, the window lookup and the title read on an
// Xvfb holding 50 windows of this process; then the three tick handlers of the page
// together, boxes included, on an offscreen MainWindow.
//
// Aims: find_process_id under 1 ms, find_process_window under 2 ms; the three ticks
// together well under the 10 ms period that each timer asks for.
//
// The process lookups are also set against bare C passes over /proc that read one
// small file per process and nothing else, the least a fresh snapshot can cost:
// /proc/PID/comm for find_process_id (names only), /proc/PID/stat for list_processes
// (parent ids too), taken in turns with ours; aim: each at most 1.3 times its floor. And with 2,000 more
// processes running, at most 12 times the cost without them.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <QApplication>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/MainWindow.h"
#include "app/program_start.h"
#include "inspector/inspector_page.h"
#include "inspector/process_lookup.h"
#include "inspector/window_lookup.h"
#include "platform/files.h"
#include "platform/x11_windows.h"
#include "tests/helpers/xvfb.h"
#include "toolkit/app_setup.h"
#include "toolkit/toolkit.h"

namespace {

constexpr int kWindows = 50;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// The server and the windows, made once for the whole run.
struct Desktop {
  test_helpers::Xvfb server;
  xcb_connection_t* windows_owner = nullptr;
  platform::HWND first_window = 0;
  std::string own_name = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  bool ready = false;

  Desktop() {
    if (!server.start()) return;
    ::setenv("DISPLAY", server.display().c_str(), 1);
    windows_owner = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(windows_owner)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(windows_owner)).data;
    xcb_atom_t net_wm_name = intern(windows_owner, "_NET_WM_NAME");
    xcb_atom_t utf8 = intern(windows_owner, "UTF8_STRING");
    xcb_atom_t net_wm_pid = intern(windows_owner, "_NET_WM_PID");
    uint32_t pid = static_cast<uint32_t>(::getpid());
    for (int i = 0; i < kWindows; ++i) {
      xcb_window_t w = xcb_generate_id(windows_owner);
      xcb_create_window(windows_owner, XCB_COPY_FROM_PARENT, w, screen->root, i, i, 100, 60, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
      std::string title = "Zorvo benchmark window " + std::to_string(i);
      xcb_change_property(windows_owner, XCB_PROP_MODE_REPLACE, w, net_wm_name, utf8, 8,
                          static_cast<uint32_t>(title.size()), title.data());
      static const char wm_class[] = "zorvo-bench\0ZorvoBench";
      xcb_change_property(windows_owner, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                          sizeof wm_class, wm_class);
      xcb_change_property(windows_owner, XCB_PROP_MODE_REPLACE, w, net_wm_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
      xcb_map_window(windows_owner, w);
      if (i == 0) first_window = static_cast<platform::HWND>(w);
    }
    std::free(xcb_get_input_focus_reply(windows_owner, xcb_get_input_focus(windows_owner), nullptr));
    ready = true;
  }
  ~Desktop() {
    if (windows_owner) xcb_disconnect(windows_owner);
  }
};

Desktop& desktop() {
  static Desktop d;
  return d;
}

// One pass over /proc reading `file` of every process into a small buffer: what a
// snapshot cannot do without. Returns the bytes read, so that nothing is left out.
size_t floor_pass(const char* file) {
  size_t total = 0;
  DIR* dir = opendir("/proc");
  if (!dir) return 0;
  char path[300];
  char buf[1024];
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    snprintf(path, sizeof path, "/proc/%s/%s", e->d_name, file);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) total += static_cast<size_t>(n);
    close(fd);
  }
  closedir(dir);
  return total;
}

void BM_floor_comm(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(floor_pass("comm"));
}
BENCHMARK(BM_floor_comm)->Unit(benchmark::kMicrosecond);

void BM_floor_stat(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(floor_pass("stat"));
}
BENCHMARK(BM_floor_stat)->Unit(benchmark::kMicrosecond);

// Our pass and the bare one taken in turns, so that a busy machine weighs on both
// alike; the counter is the ratio of their total times.
template <class Ours>
void against_floor(benchmark::State& state, const char* file, Ours ours) {
  using Clock = std::chrono::steady_clock;
  Clock::duration floor_time{}, our_time{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(floor_pass(file));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(ours());
    auto t2 = Clock::now();
    floor_time += t1 - t0;
    our_time += t2 - t1;
  }
  if (floor_time.count() > 0)
    state.counters["times_the_floor"] = static_cast<double>(our_time.count()) / static_cast<double>(floor_time.count());
}

void BM_find_process_id_against_floor(benchmark::State& state) {
  const platform::Text name = desktop().own_name;
  against_floor(state, "comm", [&] { return inspector::find_process_id(name); });
}
BENCHMARK(BM_find_process_id_against_floor)->Unit(benchmark::kMicrosecond);

void BM_list_processes_against_floor(benchmark::State& state) {
  std::vector<inspector::ProcessInfo> list;
  against_floor(state, "stat", [&] { return inspector::list_processes(list, false); });
}
BENCHMARK(BM_list_processes_against_floor)->Unit(benchmark::kMicrosecond);

void BM_list_processes(benchmark::State& state) {
  std::vector<inspector::ProcessInfo> list;
  for (auto _ : state) benchmark::DoNotOptimize(inspector::list_processes(list, false));
  state.counters["processes"] = static_cast<double>(list.size());
}
BENCHMARK(BM_list_processes)->Unit(benchmark::kMicrosecond);

void BM_find_process_id(benchmark::State& state) {
  const platform::Text name = desktop().own_name;
  for (auto _ : state) benchmark::DoNotOptimize(inspector::find_process_id(name));
}
BENCHMARK(BM_find_process_id)->Unit(benchmark::kMicrosecond);

void BM_find_process_window(benchmark::State& state) {
  Desktop& d = desktop();
  if (!d.ready) {
    state.SkipWithError("no Xvfb");
    return;
  }
  if (inspector::find_process_window(d.own_name, "", "") != d.first_window) {
    state.SkipWithError("the benchmark's windows were not found");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(inspector::find_process_window(d.own_name, "", ""));
}
BENCHMARK(BM_find_process_window)->Unit(benchmark::kMicrosecond);

// The window half of find_process_window on its own, to tell it from the process list.
void BM_list_visible_windows(benchmark::State& state) {
  if (!desktop().ready) {
    state.SkipWithError("no Xvfb");
    return;
  }
  std::vector<inspector::WindowInfo> list;
  for (auto _ : state) benchmark::DoNotOptimize(inspector::list_visible_windows(list));
  state.counters["windows"] = static_cast<double>(list.size());
}
BENCHMARK(BM_list_visible_windows)->Unit(benchmark::kMicrosecond);

void BM_window_title(benchmark::State& state) {
  Desktop& d = desktop();
  if (!d.ready) {
    state.SkipWithError("no Xvfb");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(platform::window_title(d.first_window));
}
BENCHMARK(BM_window_title)->Unit(benchmark::kMicrosecond);

// MainWindow on the offscreen platform in a run directory with a remembered login.
// Its timers are never given an event loop here: the benchmark runs the tick
// handlers itself.
struct Page {
  std::string run_dir;
  bool ready = false;

  Page() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "inspector_bench";
    static char* argv[] = {arg0, nullptr};
    static QApplication app(argc, argv);
    toolkit::setup_application();
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvo-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    run_dir = pattern;
    platform::set_run_directory_for_tests(run_dir);
    std::filesystem::create_directories(run_dir + "/Revozar");
    platform::write_file(run_dir + platform::gbk("/Revozar/验证成功"), "");
    bind_all_handlers();
    toolkit::load_window("MainWindow", toolkit::Load::Modeless);
    ready = toolkit::is_window_open("MainWindow");
  }
  ~Page() {
    std::error_code ec;
    if (!run_dir.empty()) std::filesystem::remove_all(run_dir, ec);
  }
};

Page& page() {
  static Page p;
  return p;
}

void run_three_ticks() {
  process_id_tick_handler();
  window_handle_tick_handler();
  window_title_tick_handler();
}

void BM_page_ticks_with_name(benchmark::State& state) {
  Desktop& d = desktop();
  if (!d.ready || !page().ready) {
    state.SkipWithError("no Xvfb or no MainWindow");
    return;
  }
  const toolkit::ControlRef name{controls::MainWindow::进程名字};
  const toolkit::ControlRef handle{controls::MainWindow::进程句柄};
  toolkit::set_text(name, platform::to_upper(d.own_name));
  run_three_ticks();
  if (toolkit::text(handle) != platform::int_to_text(d.first_window)) {
    state.SkipWithError("the page did not find the benchmark's windows");
    return;
  }
  for (auto _ : state) run_three_ticks();
}
BENCHMARK(BM_page_ticks_with_name)->Unit(benchmark::kMicrosecond);

void BM_page_ticks_without_name(benchmark::State& state) {
  if (!page().ready) {
    state.SkipWithError("no MainWindow");
    return;
  }
  toolkit::set_text(controls::MainWindow::进程名字, "");
  for (auto _ : state) run_three_ticks();
}
BENCHMARK(BM_page_ticks_without_name)->Unit(benchmark::kMicrosecond);

// kExtra children that wait to be killed, one process group; ended and reaped when
// the run ends. Made on first use, after every other benchmark has run.
constexpr int kExtra = 2000;

struct ExtraProcesses {
  std::vector<pid_t> pids;
  ExtraProcesses() {
    pids.reserve(kExtra);
    for (int i = 0; i < kExtra; ++i) {
      pid_t pid = fork();
      if (pid < 0) break;
      if (pid == 0) {
        // A short name of their own, as most processes have: a 15-byte one like this
        // program's would send every one of them through the name completion.
        prctl(PR_SET_NAME, "zorvo-extra");
        for (;;) pause();
      }
      setpgid(pid, pids.empty() ? pid : pids.front());
      pids.push_back(pid);
    }
  }
  ~ExtraProcesses() {
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  }
  bool ready() const { return pids.size() == static_cast<size_t>(kExtra); }
};

bool extra_processes_ready(benchmark::State& state) {
  static ExtraProcesses extra;
  if (!extra.ready()) state.SkipWithError("could not start the extra processes");
  return extra.ready();
}

void BM_find_process_id_2000_more(benchmark::State& state) {
  if (!extra_processes_ready(state)) return;
  const platform::Text name = desktop().own_name;
  for (auto _ : state) benchmark::DoNotOptimize(inspector::find_process_id(name));
}
BENCHMARK(BM_find_process_id_2000_more)->Unit(benchmark::kMicrosecond);

void BM_list_processes_2000_more(benchmark::State& state) {
  if (!extra_processes_ready(state)) return;
  std::vector<inspector::ProcessInfo> list;
  for (auto _ : state) benchmark::DoNotOptimize(inspector::list_processes(list, false));
  state.counters["processes"] = static_cast<double>(list.size());
}
BENCHMARK(BM_list_processes_2000_more)->Unit(benchmark::kMicrosecond);

// The floors with the extra processes, to tell the system's own growth from ours.
void BM_floor_comm_2000_more(benchmark::State& state) {
  if (!extra_processes_ready(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(floor_pass("comm"));
}
BENCHMARK(BM_floor_comm_2000_more)->Unit(benchmark::kMicrosecond);

void BM_floor_stat_2000_more(benchmark::State& state) {
  if (!extra_processes_ready(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(floor_pass("stat"));
}
BENCHMARK(BM_floor_stat_2000_more)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
