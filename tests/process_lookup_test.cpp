/*
 * Checks the process snapshot calls and the lookup functions against a made-up process directory,
 * then against real child processes. The fixture writes a small tree under a temporary root, which
 * the snapshot code sees once use() has pointed the platform layer there. That root and the
 * refusal of the next snapshot are set through free functions and not passed to the calls under
 * test, so they must be in place before the call they are meant for. The later tests set no root
 * and run copies of sleep under distinctive names.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "inspector/process_lookup.h"
#include "platform/text.h"
#include "platform/toolhelp.h"
#include "test_support.h"
#include "tests/helpers/child_process.h"

namespace {

namespace fs = std::filesystem;
using inspector::ProcessInfo;
using platform::gbk;
using platform::Text;

// A directory laid out like /proc, with just the files the snapshot reads.
class ProcFixture {
 public:
  ProcFixture() : root_(test_support::make_temp_dir("zorvo-proc")) {}
  // The override goes first, so that nothing is left pointing at a deleted directory. The
  // error_code form of remove_all reports failure without throwing, since an exception leaving a
  // destructor would end the test run.
  ~ProcFixture() {
    platform::set_proc_root_for_tests(std::nullopt);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  struct Entry {
    int pid;
    int parent_pid;
    std::string comm;
    std::optional<std::string> exe;      // target of the exe link; none: unreadable
    std::optional<std::string> cmdline;  // none: no cmdline file
  };

  void add(const Entry& e) {
    fs::path dir = fs::path(root_) / std::to_string(e.pid);
    fs::create_directories(dir);
    // The name stands in parentheses and is not escaped: {15, 14, "a) b"} gives "15 (a) b) S 14 1
    // 1 ...". A reader therefore has to look for the last closing parenthesis to find the state
    // and the parent id.
    std::ofstream(dir / "stat") << e.pid << " (" << e.comm << ") S " << e.parent_pid
                                << " 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 3 0 100\n";
    // A symbolic link stores its target as text, so the target need not exist. That allows paths
    // such as "/sbin/Init.Bin" and ones ending in " (deleted)".
    if (e.exe) fs::create_symlink(*e.exe, dir / "exe");
    // The string's own length decides what is written, so zero bytes between the words survive. An
    // empty string makes an empty file, while no value makes no file at all.
    if (e.cmdline) std::ofstream(dir / "cmdline", std::ios::binary) << *e.cmdline;
  }
  void add_other(const std::string& name) { fs::create_directories(fs::path(root_) / name); }
  void use() { platform::set_proc_root_for_tests(root_); }

 private:
  std::string root_;
};

struct WalkedEntry {
  uint32_t pid;
  uint32_t parent_pid;
  Text exe_file;
  bool operator==(const WalkedEntry&) const = default;
};

// A refused snapshot and one without entries both give an empty vector, so callers can't tell the
// two apart here.
std::vector<WalkedEntry> walk_snapshot() {
  std::vector<WalkedEntry> out;
  platform::HANDLE snapshot = platform::CreateToolhelp32Snapshot(platform::TH32CS_SNAPPROCESS, 0);
  if (snapshot == platform::INVALID_HANDLE_VALUE) return out;
  platform::PROCESSENTRY32 entry{};
  // The Toolhelp interface requires the size to be filled in before the first call.
  entry.dwSize = sizeof entry;
  for (auto more = platform::Process32First(snapshot, &entry); more; more = platform::Process32Next(snapshot, &entry))
    out.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
  platform::CloseHandle(snapshot);
  return out;
}

// Ids are added out of order and must come back sorted as numbers: 9 first and 100 last, where
// sorting the directory names as text would put "100" before "9".
TEST(ProcessSnapshot, NamesEveryProcessInIdOrderFromTheBestSourceAtHand) {
  ProcFixture proc;
  using namespace std::string_literals;
  proc.add({100, 1, "late", "/usr/bin/late"s, std::nullopt});
  // The link's file name differs from the short name in case and ending, which shows that the link
  // wins when it is readable.
  proc.add({9, 0, "init", "/sbin/Init.Bin"s, std::nullopt});
  // No readable executable: the command line's first word, then the short name.
  proc.add({11, 9, "python3", std::nullopt, "/usr/bin/python3\0/srv/app.py\0"s});
  // An empty command line has no first word, so the short name is the last resort. It is taken
  // whole: its slash must not be read as a path separator, which would leave "0:1".
  proc.add({13, 2, "kworker/0:1", std::nullopt, ""s});
  // An executable replaced since it started still names the process.
  proc.add({14, 9, "app", "/nonexistent/zorvo/My App (deleted)"s, std::nullopt});
  // A short name with a blank and a parenthesis must not shift the fields after it.
  proc.add({15, 14, "a) b", "/bin/odd"s, std::nullopt});
  // The link target is UTF-8 on disk, but the entry is expected in GBK.
  proc.add({16, 9, "zh", "/opt/中文程序.bin"s, std::nullopt});
  // Directories whose names are not numbers must not turn up as processes.
  proc.add_other("self");
  proc.add_other("sys");
  proc.use();

  std::vector<WalkedEntry> expected = {
      {9, 0, "Init.Bin"},  {11, 9, "python3"}, {13, 2, "kworker/0:1"},         {14, 9, "My App"},
      {15, 14, "odd"},     {16, 9, gbk("中文程序.bin")}, {100, 1, "late"},
  };
  EXPECT_EQ(walk_snapshot(), expected);
}

// The raw walk holds both entries, while the list drops id 0. As 0 is also what the search returns
// for "not found", a process with that id could not be reported anyway.
TEST(ProcessLookup, EntryWithIdZeroIsNeitherListedNorFound) {
  ProcFixture proc;
  proc.add({0, 0, "idle", std::nullopt, std::nullopt});
  proc.add({1, 0, "init", std::string("/sbin/init"), std::nullopt});
  proc.use();

  EXPECT_EQ(walk_snapshot().size(), 2u);
  std::vector<ProcessInfo> list;
  ASSERT_EQ(inspector::list_processes(list, true), 1);
  EXPECT_EQ(list[0].process_id, 1);
  EXPECT_EQ(inspector::find_process_id("idle"), 0);
  EXPECT_EQ(inspector::find_process_id("INIT"), 1);
}

TEST(ProcessLookup, ModulePathsOnlyWhenAskedAndEmptyWhereUnreadable) {
  ProcFixture proc;
  proc.add({1, 0, "init", std::string("/sbin/init"), std::nullopt});
  proc.add({2, 0, "kthreadd", std::nullopt, std::string()});
  proc.use();

  std::vector<ProcessInfo> list;
  ASSERT_EQ(inspector::list_processes(list, true), 2);
  EXPECT_EQ(list[0].module_path, "/sbin/init");
  // Without an exe link there is no path to give, yet the name is still known from the short name.
  EXPECT_EQ(list[1].module_path, "");
  EXPECT_EQ(list[1].executable_name, "kthreadd");

  // The same vector is passed again, so this also shows that the path from the first call does not
  // linger.
  ASSERT_EQ(inspector::list_processes(list, false), 2);
  EXPECT_EQ(list[0].module_path, "");
  EXPECT_EQ(inspector::get_process_module_path(77), "");
}

TEST(ProcessLookup, RefusedSnapshotChangesNothingAndFindsNothing) {
  ProcFixture proc;
  proc.add({1, 0, "init", std::string("/sbin/init"), std::nullopt});
  proc.use();
  const std::vector<ProcessInfo> before = {{5, 6, "kept", "/kept"}};

  // The list starts with an entry, because an untouched empty list would look the same as an
  // emptied one.
  std::vector<ProcessInfo> list = before;
  platform::refuse_next_snapshot_for_tests();
  EXPECT_EQ(inspector::list_processes(list, false), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].executable_name, "kept");

  platform::refuse_next_snapshot_for_tests();
  EXPECT_EQ(inspector::find_process_id("init"), 0);
  platform::refuse_next_snapshot_for_tests();
  EXPECT_EQ(inspector::get_process_module_path(1), "");
  // The refusal is for one snapshot only.
  EXPECT_EQ(inspector::find_process_id("init"), 1);

  // A /proc that cannot be read refuses every snapshot.
  platform::set_proc_root_for_tests("/nonexistent/zorvo-proc");
  EXPECT_EQ(inspector::list_processes(list, false), 0);
  EXPECT_EQ(list.size(), 1u);
}

// Counterpart of the refused snapshot: the count is 0 in both cases, but a snapshot that succeeds
// and holds nothing clears the old entries.
TEST(ProcessLookup, EmptyWalkEmptiesTheList) {
  ProcFixture proc;
  proc.use();
  std::vector<ProcessInfo> list = {{5, 6, "old", ""}};
  EXPECT_EQ(inspector::list_processes(list, false), 0);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(inspector::find_process_id("old"), 0);
}

// --- real processes ---------------------------------------------------------------

class RealProcesses : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test_support::make_temp_dir("zorvo-procs"); }
  void TearDown() override {
    // Dropping the children ends their processes before their executables are deleted.
    children_.clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A copy of sleep under `name`, running until the test ends.
  pid_t start_sleeper(const std::string& name) {
    fs::path exe = fs::path(dir_) / name;
    // Two sleepers may share a name; copy_file would throw on the existing file, so the second
    // start reuses it.
    if (!fs::exists(exe)) fs::copy_file("/bin/sleep", exe);
    children_.emplace_back();
    EXPECT_TRUE(children_.back().start(exe.string(), {"600"}));
    pid_t pid = children_.back().pid();
    // Until exec has happened the child still carries the test's executable.
    EXPECT_TRUE(test_helpers::eventually([&] {
      // A failed read yields an empty path, which is unequal to exe, so the check is simply tried
      // again.
      std::error_code ec;
      return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == exe;
    }));
    return pid;
  }

  std::string dir_;
  std::vector<test_helpers::ChildProcess> children_;
};

// Compares names exactly and keeps the order of the list, so the first id returned is the first
// match in the listing.
std::vector<pid_t> ids_named(const std::vector<ProcessInfo>& list, const Text& name) {
  std::vector<pid_t> ids;
  for (const ProcessInfo& p : list)
    if (p.executable_name == name) ids.push_back(p.process_id);
  return ids;
}

TEST_F(RealProcesses, FindsTheFirstOfTheNameInAnyCase) {
  pid_t a = start_sleeper("ZorVoSleeper.bin");
  pid_t b = start_sleeper("ZorVoSleeper.bin");
  pid_t zh = start_sleeper("睡眠ZorVo.bin");

  std::vector<ProcessInfo> list;
  ASSERT_GT(inspector::list_processes(list, false), 0);
  ASSERT_GT(inspector::list_processes(list, false), 0);  // replaces, does not append
  std::vector<pid_t> sleepers = ids_named(list, "ZorVoSleeper.bin");
  ASSERT_EQ(sleepers.size(), 2u);
  // Process ids can wrap around, so the later child may have the lower id. The expected first
  // match is therefore taken from the list and not assumed to be a.
  EXPECT_TRUE((sleepers == std::vector<pid_t>{a, b}) || (sleepers == std::vector<pid_t>{b, a}));
  pid_t first = sleepers[0];

  // Letter case is ignored, but the whole name must match: a missing ending, a blank at either
  // side, a full path or an overlong name finds nothing and gives 0.
  struct Case {
    Text name;
    int32_t expected;
  } cases[] = {
      {"ZorVoSleeper.bin", first},
      {"zorvosleeper.bin", first},
      {"ZORVOSLEEPER.BIN", first},
      {gbk("睡眠zorvo.BIN"), zh},
      {"ZorVoSleeper", 0},
      {" ZorVoSleeper.bin", 0},
      {"ZorVoSleeper.bin ", 0},
      {"ZorVoSleeper.bi", 0},
      {dir_ + "/ZorVoSleeper.bin", 0},
      {std::string(300, 'Z'), 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(inspector::find_process_id(c.name), c.expected) << c.name;

  EXPECT_EQ(inspector::get_process_module_path(a), dir_ + "/ZorVoSleeper.bin");
}

TEST_F(RealProcesses, SnapshotKeepsTheMomentItWasTaken) {
  pid_t a = start_sleeper("ZorVoGone.bin");
  platform::HANDLE snapshot = platform::CreateToolhelp32Snapshot(platform::TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, platform::INVALID_HANDLE_VALUE);
  children_.clear();  // ends and reaps the process

  platform::PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  bool seen = false;
  for (auto more = platform::Process32First(snapshot, &entry); more; more = platform::Process32Next(snapshot, &entry))
    seen = seen || (static_cast<pid_t>(entry.th32ProcessID) == a && Text(entry.szExeFile) == "ZorVoGone.bin");
  EXPECT_TRUE(seen);
  EXPECT_NE(platform::CloseHandle(snapshot), 0);
  EXPECT_EQ(platform::CloseHandle(snapshot), 0);  // closed already

  // The search takes a snapshot of its own, in which the ended process no longer appears.
  EXPECT_EQ(inspector::find_process_id("zorvogone.bin"), 0);
}

}  // namespace
