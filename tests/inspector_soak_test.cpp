// A long run of the inspector page: its three 10 ms timers look up a typed name for a
// minute against an Xvfb holding a window of a process of that name. Every tick opens
// /proc and asks the X server, so a reply, a descriptor or a buffer not given back
// on one of those roads shows here as steady growth.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "controls/MainWindow.h"
#include "app/program_start.h"
#include "platform/files.h"
#include "platform/text.h"
#include "test_support.h"
#include "tests/helpers/child_process.h"
#include "tests/helpers/xvfb.h"
#include "toolkit/toolkit.h"

namespace {

namespace fs = std::filesystem;
using platform::gbk;
using platform::Text;
using toolkit::ControlRef;

const ControlRef kTabs{controls::MainWindow::选择夹1};
const ControlRef kProcessName{controls::MainWindow::进程名字};
const ControlRef kProcessId{controls::MainWindow::进程ID};
const ControlRef kWindowHandle{controls::MainWindow::进程句柄};
const ControlRef kWindowTitle{controls::MainWindow::窗口标题};

constexpr int kWarmUpMs = 5000;
constexpr int kSoakMs = 60000;

// Heap bytes in use. Under AddressSanitizer its allocator keeps the count, and the
// resident size, swollen by the quarantine of freed blocks, says nothing.
long long heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

long long resident_size() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

constexpr bool kResidentSizeTells =
#if defined(__SANITIZE_ADDRESS__)
    false;
#else
    true;
#endif

// Open descriptors by number, with what each one leads to; the listing's own
// descriptor left out.
std::map<int, std::string> open_descriptors() {
  const std::string listing = "/proc/" + std::to_string(::getpid()) + "/fd";
  std::map<int, std::string> fds;
  for (const auto& entry : fs::directory_iterator(listing)) {
    std::error_code ec;
    fs::path target = fs::read_symlink(entry.path(), ec);
    if (target == listing) continue;
    fds[std::stoi(entry.path().filename().string())] = ec ? "?" : target.string();
  }
  return fds;
}

// Descriptors open at the end that were not open, as the same thing, before.
std::string newly_open(const std::map<int, std::string>& before, const std::map<int, std::string>& after) {
  std::string out;
  for (const auto& [fd, target] : after) {
    auto it = before.find(fd);
    if (it == before.end() || it->second != target) out += " " + std::to_string(fd) + " -> " + target + ";";
  }
  return out;
}

// Whether 进程ID shows a running process of that executable name; another run of this
// test may hold the name as well.
bool shows_a_process_named(const std::string& name) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/" + platform::utf8_from_gbk(toolkit::text(kProcessId)) + "/exe", ec);
  return !ec && exe.filename() == name;
}

class InspectorSoak : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    saved_display_ = display ? std::optional<std::string>(display) : std::nullopt;
    test_support::reset_toolkit();
    run_dir_ = test_support::make_temp_dir("zorvo-soak");
    ASSERT_FALSE(run_dir_.empty());
    platform::set_run_directory_for_tests(run_dir_);
    fs::create_directories(run_dir_ + "/Revozar");
    platform::write_file(run_dir_ + gbk("/Revozar/验证成功"), "");

    ASSERT_TRUE(server_.start()) << "Xvfb did not start";
    ::setenv("DISPLAY", server_.display().c_str(), 1);
    // The helper runs under this test's own executable name, so that one typed name
    // finds a process (this one or the helper) and a window (the helper's).
    own_name_ = fs::read_symlink("/proc/self/exe").filename().string();
    fs::path exe = fs::path(run_dir_) / own_name_;
    fs::copy_file(ZORVO_X_CLIENT, exe);
    ASSERT_TRUE(client_.start(exe.string(), {"--title", "Soak window"}));
    auto line = client_.read_line(std::chrono::seconds(10));
    ASSERT_TRUE(line.has_value()) << "the helper did not report its window";
    client_window_ = *line;

    bind_all_handlers();
    toolkit::load_window("MainWindow", toolkit::Load::Modeless);
    ASSERT_TRUE(toolkit::is_window_open("MainWindow"));
    toolkit::set_current_page(kTabs, 2);
  }

  void TearDown() override {
    test_support::reset_toolkit();
    client_.stop();
    server_.stop();
    platform::set_run_directory_for_tests(std::nullopt);
    std::error_code ec;
    fs::remove_all(run_dir_, ec);
    if (saved_display_) ::setenv("DISPLAY", saved_display_->c_str(), 1);
    else ::unsetenv("DISPLAY");
  }

  std::optional<std::string> saved_display_;
  std::string run_dir_;
  std::string own_name_;
  std::string client_window_;
  test_helpers::Xvfb server_;
  test_helpers::ChildProcess client_;
};

TEST_F(InspectorSoak, AMinuteOfTicksWithANameTypedKeepsMemoryAndHandlesLevel) {
  toolkit::set_text(kProcessName, platform::to_upper(own_name_));
  ASSERT_TRUE(test_support::wait_until([&] {
    return shows_a_process_named(own_name_) && toolkit::text(kWindowHandle) == client_window_ &&
           toolkit::text(kWindowTitle) == "Soak window";
  })) << "the page never showed the helper's window";

  // Caches, the X connection and the first allocations of every road settle first.
  test_support::pump_events(kWarmUpMs);
  const long long heap_before = heap_in_use(), resident_before = resident_size();
  const std::map<int, std::string> fds_before = open_descriptors();

  test_support::pump_events(kSoakMs);
  const long long heap_after = heap_in_use(), resident_after = resident_size();
  const std::map<int, std::string> fds_after = open_descriptors();
  std::printf("heap in use %lld kB -> %lld kB, resident size %lld kB -> %lld kB\n", heap_before / 1024,
              heap_after / 1024, resident_before / 1024, resident_after / 1024);

  // The ticks did the full work to the end.
  EXPECT_TRUE(shows_a_process_named(own_name_)) << toolkit::text(kProcessId);
  EXPECT_EQ(toolkit::text(kWindowHandle), client_window_);
  EXPECT_EQ(toolkit::text(kWindowTitle), "Soak window");

  EXPECT_LT(heap_after - heap_before, 256 * 1024) << "the heap grew";
  if (kResidentSizeTells) {
    EXPECT_LT(resident_after - resident_before, 1024 * 1024) << "the resident size grew";
  }
  // Qt's pooled threads end when idle and close their descriptors; nothing may open.
  EXPECT_EQ(newly_open(fds_before, fds_after), "") << "left open at the end";
  EXPECT_LE(fds_after.size(), fds_before.size());
}

}  // namespace
