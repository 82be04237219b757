#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inspector/window_lookup.h"
#include "platform/text.h"
#include "platform/x11_windows.h"
#include "test_support.h"
#include "tests/helpers/child_process.h"
#include "tests/helpers/xvfb.h"

namespace {

namespace fs = std::filesystem;
using inspector::find_process_window;
using inspector::WindowInfo;
using platform::gbk;
using platform::HWND;
using platform::Text;
using test_helpers::ChildProcess;
using test_helpers::eventually;

// One helper X client: its process and the id of its window.
struct XClient {
  ChildProcess process;
  // Stays 0 when the helper reported no id.
  HWND window = 0;
};

// Keeps the server and clients in static members because they outlive the single tests. Clients
// are referred to by index, since the vector may move its elements whenever another client is
// added.
class WindowLookup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* old = std::getenv("DISPLAY");
    // Copied into a string because the setenv below may invalidate the pointer getenv returned;
    // nullopt records that DISPLAY was not set at all, which differs from an empty value at
    // teardown.
    saved_display_ = old ? std::optional<std::string>(old) : std::nullopt;
    dir_ = test_support::make_temp_dir("zorvo-windows");
    server_ = std::make_unique<test_helpers::Xvfb>();
    ASSERT_TRUE(server_->start()) << "Xvfb did not start";
    ::setenv("DISPLAY", server_->display().c_str(), 1);

    // Must exist before the first start_client, which appends to it.
    clients_ = std::make_unique<std::vector<XClient>>();
    main_ = start_client("ZorVoWin.bin", {"--title", "Zorvo Test Window", "--class", "ZorvoClass"});
    hidden_ = start_client("ZorVoHidden.bin", {"--title", "Hidden", "--unmapped"});
    legacy_ = start_client("ZorVoLegacy.bin", {"--title", "Legacy Title", "--legacy-name"});
    // Enumerated bottom to top of the stack, so in the order they are made here.
    for (const std::string& title :
         std::vector<std::string>{"Alpha Beta", "", "it's", long_title(), "Smile\xF0\x9F\x98\x80", "窗口标题"})
      titled_.push_back(start_client("ZorVoTitles.bin", {"--title", title, "--class", "TitleClass"}));
  }

  static void TearDownTestSuite() {
    // The clients go before the server they are connected to.
    clients_.reset();
    server_.reset();
    if (saved_display_) ::setenv("DISPLAY", saved_display_->c_str(), 1);
    else ::unsetenv("DISPLAY");
    // With an error code, a folder that cannot be removed does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no body works with a missing
    // server.
    ASSERT_TRUE(server_ && server_->number() >= 0);
    ::setenv("DISPLAY", server_->display().c_str(), 1);
  }

  // Starts the helper under the executable name `exe_name` on $DISPLAY; returns the
  // index of the client, whose window the server has by then.
  static size_t start_client(const std::string& exe_name, const std::vector<std::string>& args) {
    // The lookup filters by executable name, so the one helper binary is copied under the name
    // each test wants to search for.
    fs::path exe = fs::path(dir_) / exe_name;
    // Copied once per name: copy_file without options reports an error when the target exists, and
    // ZorVoTitles.bin is started six times.
    if (!fs::exists(exe)) fs::copy_file(ZORVO_X_CLIENT, exe);
    XClient client;
    EXPECT_TRUE(client.process.start(exe.string(), args));
    // The helper prints its window id as one line; waiting for it here is what lets tests look for
    // the window at once.
    auto line = client.process.read_line(std::chrono::seconds(10));
    EXPECT_TRUE(line.has_value()) << exe_name << " did not report its window";
    if (line) client.window = static_cast<HWND>(std::stoul(*line));
    clients_->push_back(std::move(client));
    return clients_->size() - 1;
  }

  // The reference holds only until the next start_client, which may reallocate the vector.
  static XClient& client(size_t index) { return (*clients_)[index]; }

  static std::vector<WindowInfo> visible_windows() {
    std::vector<WindowInfo> list;
    inspector::list_visible_windows(list);
    return list;
  }

  // Cut to 254 bytes it ends in "ENDS".
  static std::string long_title() { return std::string(250, 'L') + "ENDS" + std::string(10, 'x'); }

  static inline std::optional<std::string> saved_display_;
  static inline std::string dir_;
  static inline std::unique_ptr<test_helpers::Xvfb> server_;
  static inline std::unique_ptr<std::vector<XClient>> clients_;
  static inline size_t main_ = 0, hidden_ = 0, legacy_ = 0;
  // Positions follow the titles in SetUpTestSuite: 0 is "Alpha Beta", 1 the empty title, 2 "it's",
  // 3 the long one, 4 the smile, 5 the Chinese one.
  static inline std::vector<size_t> titled_;
};

// What xprop, a client of its own, makes of the window's two names.
std::string names_by_xprop(HWND window) {
  std::string command = "LC_ALL=C.UTF-8 xprop -id " + std::to_string(static_cast<uint32_t>(window)) +
                        " _NET_WM_NAME WM_NAME 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

// The result points into `list`, so the list must outlive it; nullptr means the handle is not
// listed.
const WindowInfo* find_window(const std::vector<WindowInfo>& list, HWND handle) {
  for (const WindowInfo& w : list)
    if (w.window_handle == handle) return &w;
  return nullptr;
}

// The process name must match as a whole, extension included and blanks counted, with only letter
// case ignored. A search that finds nothing gives -1.
TEST_F(WindowLookup, FindsTheVisibleWindowOfAProcessByNameInAnyCase) {
  const HWND main = client(main_).window;
  struct Case {
    Text process_name;
    int32_t expected;
  } cases[] = {
      {"ZorVoWin.bin", main},
      {"zorvowin.bin", main},
      {"ZORVOWIN.BIN", main},
      {"ZorVoWin", -1},
      {" ZorVoWin.bin", -1},
      {"NoSuchProgram.bin", -1},
      {std::string(300, 'x'), -1},
      {"ZorVoHidden.bin", -1},  // its only window is not mapped
  };
  for (const Case& c : cases) EXPECT_EQ(find_process_window(c.process_name, "", ""), c.expected) << c.process_name;
  // With all three filters empty the answer is 0, neither a window nor the -1 of a failed search.
  EXPECT_EQ(find_process_window("", "", ""), 0);
}

TEST_F(WindowLookup, ListsVisibleWindowsWithOwnerClassAndTitle) {
  std::vector<WindowInfo> list = visible_windows();
  // Listing into the caller's own vector must leave nothing in the shared window_list.
  EXPECT_TRUE(inspector::window_list.empty());

  const WindowInfo* main = find_window(list, client(main_).window);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->process_id, client(main_).process.pid());
  // On Linux a process's main thread has the process id as its thread id, so both fields are
  // compared with the same number.
  EXPECT_EQ(main->thread_id, client(main_).process.pid());
  EXPECT_EQ(main->class_name, "ZorvoClass");
  EXPECT_EQ(main->title, "Zorvo Test Window");

  EXPECT_EQ(find_window(list, client(hidden_).window), nullptr);
  EXPECT_EQ(platform::IsWindowVisible(client(hidden_).window), 0);
  EXPECT_NE(platform::IsWindowVisible(client(main_).window), 0);

  // A client that sets only the old title property.
  const WindowInfo* legacy = find_window(list, client(legacy_).window);
  ASSERT_NE(legacy, nullptr);
  EXPECT_EQ(legacy->title, "Legacy Title");

  EXPECT_EQ(visible_windows().size(), list.size());  // collected anew, not added up
}

// The filter is a substring search in the title wrapped in single quotes. "Alpha Beta" is searched
// as 'Alpha Beta', so 'Alpha matches at its start, while 'Alpha' fails because a blank, not a
// quote, follows the word. A quote at both ends therefore asks for the whole title.
TEST_F(WindowLookup, TitleFilterSearchesTheQuotedTitle) {
  auto titled = [](size_t i) { return client(titled_[i]).window; };
  struct Case {
    Text title_text;
    int32_t expected;
  } cases[] = {
      {"Beta", titled(0)},
      {"beta", -1},  // case counts
      {"'Alpha", titled(0)},
      {"Alpha'", -1},
      {"'Alpha Beta'", titled(0)},
      {"'Alpha'", -1},
      {"'", titled(0)},   // every title passes
      {"''", titled(1)},  // the empty title
      {"s'", titled(2)},
      {"'it'", titled(2)},  // the quote inside the title takes part
      {"ENDS'", titled(3)},  // the end of the cut title
      {"xx'", -1},
      {"Smile?'", titled(4)},  // what GBK cannot hold became '?'
      {gbk("'窗口标题'"), titled(5)},
  };
  // The process filter matters for the case of a lone quote: without it the windows started
  // earlier, lower in the stack, would match first.
  for (const Case& c : cases)
    EXPECT_EQ(find_process_window("zorvotitles.bin", "", c.title_text), c.expected) << c.title_text;
  // The title set was 250 + 4 + 10 = 264 bytes long.
  EXPECT_EQ(platform::window_title(titled(3)).size(), 254u);
}

TEST_F(WindowLookup, TitlesReadByTheirTypeNetNameFirstAndCutOnWholeCharacters) {
  // "CT 中文" in COMPOUND_TEXT: GB 2312 between its escape sequences.
  const std::string compound = "CT \x1b$(AVPND\x1b(B";
  const std::string long_zh = std::string(253, 'a') + "中";
  struct Case {
    std::vector<std::string> args;
    Text title;
  } cases[] = {
      {{"--legacy-name", "--wm-name", compound, "--wm-name-type", "COMPOUND_TEXT"}, gbk("CT 中文")},
      {{"--legacy-name", "--wm-name", "Caf\xE9", "--wm-name-type", "STRING"}, gbk("Café")},
      {{"--legacy-name", "--wm-name", "旧式标题", "--wm-name-type", "UTF8_STRING"}, gbk("旧式标题")},
      {{"--title", "Net Title", "--wm-name", "Old Title"}, "Net Title"},
      // 255 bytes in GBK: the cut leaves out the whole of the last character.
      {{"--title", long_zh}, std::string(253, 'a')},
  };
  for (const Case& c : cases) {
    const HWND window = client(start_client("ZorVoTyped.bin", c.args)).window;
    EXPECT_EQ(platform::window_title(window), c.title) << c.args[1];
    std::vector<WindowInfo> list = visible_windows();
    const WindowInfo* info = find_window(list, window);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->title, c.title) << c.args[1];
  }
}

TEST_F(WindowLookup, MinimisedWindowsAndOwnersWithoutTheirPidAreFound) {
  const size_t iconic = start_client("ZorVoIconic.bin", {"--title", "Minimised", "--wm-state", "3"});
  const size_t elsewhere = start_client("ZorVoElsewhere.bin", {"--title", "Desktop 2", "--wm-state", "1"});
  start_client("ZorVoWithdrawn.bin", {"--title", "Withdrawn", "--wm-state", "0"});
  const size_t no_pid = start_client("ZorVoNoPid.bin", {"--title", "No pid", "--no-pid"});
  struct Case {
    Text process_name;
    int32_t expected;
  } cases[] = {
      {"zorvoiconic.bin", client(iconic).window},
      {"zorvoelsewhere.bin", client(elsewhere).window},
      {"zorvowithdrawn.bin", -1},
      {"zorvohidden.bin", -1},  // unmapped and never managed
      {"ZORVONOPID.BIN", client(no_pid).window},
  };
  for (const Case& c : cases) EXPECT_EQ(find_process_window(c.process_name, "", ""), c.expected) << c.process_name;

  std::vector<WindowInfo> list = visible_windows();
  const WindowInfo* info = find_window(list, client(no_pid).window);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->process_id, client(no_pid).process.pid());
  int32_t pid = 0;
  platform::GetWindowThreadProcessId(client(no_pid).window, &pid);
  EXPECT_EQ(pid, client(no_pid).process.pid());  // asked outside an enumeration too
  EXPECT_NE(platform::IsWindowVisible(client(iconic).window), 0);

  for (size_t index : {iconic, no_pid}) {
    EXPECT_EQ(platform::SetWindowTextA(client(index).window, "Retitled"), 1);
    EXPECT_EQ(platform::window_title(client(index).window), "Retitled");
  }
}

// An empty process name lets every process pass, so the class alone decides. When both are given
// both must hold: TitleClass exists, but not on a window of ZorVoWin.bin.
TEST_F(WindowLookup, ClassFilterCountsCaseAndWholeNames) {
  const HWND main = client(main_).window;
  struct Case {
    Text process_name;
    Text class_name;
    int32_t expected;
  } cases[] = {
      {"", "ZorvoClass", main},
      {"", "zorvoclass", -1},
      {"", "Zorvo", -1},
      {"ZorVoWin.bin", "ZorvoClass", main},
      {"ZorVoWin.bin", "TitleClass", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_process_window(c.process_name, c.class_name, ""), c.expected) << c.class_name;
}

TEST_F(WindowLookup, RetitlingTakesEffectAndFailsForHandlesOfNoWindow) {
  size_t index = start_client("ZorVoRetitle.bin", {"--title", "Before"});
  const HWND window = client(index).window;
  const Text title = gbk("新标题 Zorvo");

  EXPECT_EQ(platform::SetWindowTextA(window, title.c_str()), 1);
  EXPECT_EQ(platform::window_title(window), title);
  EXPECT_EQ(find_process_window("zorvoretitle.bin", "", "'" + title + "'"), window);
  // Another client reads both names, each in a type the old name may have.
  EXPECT_EQ(names_by_xprop(window),
            "_NET_WM_NAME(UTF8_STRING) = \"新标题 Zorvo\"\nWM_NAME(COMPOUND_TEXT) = \"新标题 Zorvo\"\n");
  EXPECT_EQ(platform::SetWindowTextA(window, gbk("Café").c_str()), 1);
  EXPECT_EQ(names_by_xprop(window), "_NET_WM_NAME(UTF8_STRING) = \"Café\"\nWM_NAME(STRING) = \"Café\"\n");
  EXPECT_EQ(platform::SetWindowTextA(window, ""), 1);
  EXPECT_EQ(platform::window_title(window), "");

  for (HWND none : {0, -1}) {
    EXPECT_EQ(platform::SetWindowTextA(none, "x"), 0) << none;
    EXPECT_EQ(platform::window_title(none), "") << none;
  }

  client(index).process.stop();
  ASSERT_TRUE(eventually([&] { return platform::IsWindowVisible(window) == 0; }));
  EXPECT_EQ(platform::SetWindowTextA(window, "x"), 0);
  EXPECT_EQ(platform::window_title(window), "");
}

// Stands in for a window manager as far as its root properties go: a check window
// that names itself, and the list of client windows.
class FakeWindowManager {
 public:
  // Connects to the server named by DISPLAY at this moment, so the fixture must have set it
  // already.
  explicit FakeWindowManager(std::vector<HWND> clients) : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    check_ = xcb_generate_id(c_);
    // An input-only window needs border width 0 and depth 0, which is the value of
    // XCB_COPY_FROM_PARENT. It is never mapped and only carries a property.
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, check_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    check_atom_ = atom("_NET_SUPPORTING_WM_CHECK");
    list_atom_ = atom("_NET_CLIENT_LIST");
    // The check window and the root both hold the check window's id. A reader follows the root's
    // property to the window and finds the same id there only while the manager lives.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, check_, check_atom_, XCB_ATOM_WINDOW, 32, 1, &check_);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, check_atom_, XCB_ATOM_WINDOW, 32, 1, &check_);
    // Format 32 makes xcb read the vector as 32-bit items, in the order the caller gave.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, list_atom_, XCB_ATOM_WINDOW, 32,
                        static_cast<uint32_t>(clients.size()), clients.data());
    sync();
  }
  ~FakeWindowManager() {
    // Properties of the root outlive the connection that set them, so they are removed by hand or
    // later tests would still see a manager.
    xcb_delete_property(c_, root_, list_atom_);
    xcb_delete_property(c_, root_, check_atom_);
    // After leave() the window is already gone; xcb queues the resulting error as an event and
    // does not end the process.
    xcb_destroy_window(c_, check_);
    sync();
    xcb_disconnect(c_);
  }
  // What a manager that has gone leaves behind: the root's properties, no check window.
  void leave() {
    xcb_destroy_window(c_, check_);
    sync();
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
  }
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0, check_ = 0;
  xcb_atom_t check_atom_ = 0, list_atom_ = 0;
};

// Keeps the order of the list, so comparing two results also compares their stacking or client
// order.
std::vector<HWND> handles(const std::vector<WindowInfo>& list) {
  std::vector<HWND> out;
  for (const WindowInfo& w : list) out.push_back(w.window_handle);
  return out;
}

TEST_F(WindowLookup, TopLevelWindowsAreTheManagersClientsWhileOneRuns) {
  const std::vector<WindowInfo> unmanaged = visible_windows();
  const HWND main = client(main_).window, legacy = client(legacy_).window;
  {
    FakeWindowManager manager({legacy, client(hidden_).window, main});
    // The manager's order is kept, legacy before main, and the unmapped window drops out although
    // the manager lists it.
    EXPECT_EQ(handles(visible_windows()), (std::vector<HWND>{legacy, main}));
    EXPECT_EQ(find_process_window("", "", "Zorvo Test"), main);
    EXPECT_EQ(find_process_window("zorvotitles.bin", "", ""), -1);  // not in the manager's list
    manager.leave();
    // The root still names the check window and the clients, but the window is gone, so the stale
    // list must be ignored.
    EXPECT_EQ(handles(visible_windows()), handles(unmanaged));
  }
  EXPECT_EQ(handles(visible_windows()), handles(unmanaged));
}

TEST_F(WindowLookup, NoServerOrOneThatGoesAwayGivesEmptyResults) {
  test_helpers::Xvfb other;
  ASSERT_TRUE(other.start());
  ::setenv("DISPLAY", other.display().c_str(), 1);
  size_t first = start_client("ZorVoBack.bin", {"--title", "Back"});
  ASSERT_EQ(find_process_window("zorvoback.bin", "", ""), client(first).window);
  // A title that needs the X library's conversion, whose connection must not take
  // the program down with it when the server goes.
  size_t compound = start_client(
      "ZorVoBackCt.bin", {"--legacy-name", "--wm-name", "CT \x1b$(AVPND\x1b(B", "--wm-name-type", "COMPOUND_TEXT"});
  ASSERT_EQ(platform::window_title(client(compound).window), gbk("CT 中文"));

  auto expect_nothing = [&](const char* when) {
    std::vector<WindowInfo> list = {WindowInfo{}};
    EXPECT_EQ(inspector::list_visible_windows(list), 0) << when;
    EXPECT_TRUE(list.empty()) << when;
    EXPECT_EQ(find_process_window("zorvoback.bin", "", ""), -1) << when;
    EXPECT_EQ(platform::SetWindowTextA(client(first).window, "x"), 0) << when;
    EXPECT_EQ(platform::window_title(client(first).window), "") << when;
  };
  other.stop();
  expect_nothing("server gone");
  expect_nothing("server still gone");
  ::unsetenv("DISPLAY");
  expect_nothing("no DISPLAY");

  // Back on the same display, unless a test running beside this one took the number.
  if (!other.start(other.number())) {
    ASSERT_TRUE(other.start());
  }
  ::setenv("DISPLAY", other.display().c_str(), 1);
  size_t again = start_client("ZorVoBack.bin", {"--title", "Back again"});
  EXPECT_EQ(find_process_window("zorvoback.bin", "", ""), client(again).window);
  EXPECT_EQ(platform::window_title(client(again).window), "Back again");
}

}  // namespace
