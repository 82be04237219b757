#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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
    std::optional<std::string> exe;      // target of the exe link; none: no link
    std::optional<std::string> cmdline;  // none: no cmdline file
  };

  void add(const Entry& e) {
    fs::path dir = fs::path(root_) / std::to_string(e.pid);
    fs::create_directories(dir);
    std::ofstream(dir / "stat") << e.pid << " (" << e.comm << ") S " << e.parent_pid
                                << " 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 3 0 100\n";
    std::ofstream(dir / "comm") << e.comm << "\n";
    if (e.exe) fs::create_symlink(*e.exe, dir / "exe");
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

std::vector<WalkedEntry> walk_snapshot(platform::DWORD flags = platform::TH32CS_SNAPPROCESS) {
  std::vector<WalkedEntry> out;
  platform::HANDLE snapshot = platform::CreateToolhelp32Snapshot(flags, 0);
  if (snapshot == platform::INVALID_HANDLE_VALUE) return out;
  platform::PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (auto more = platform::Process32First(snapshot, &entry); more; more = platform::Process32Next(snapshot, &entry))
    out.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
  platform::CloseHandle(snapshot);
  return out;
}

TEST(ProcessSnapshot, NamesEveryProcessInIdOrderByTheKernelsNameCompletedWhereCut) {
  ProcFixture proc;
  using namespace std::string_literals;
  proc.add({100, 1, "late", "/usr/bin/late"s, std::nullopt});
  // Started through a link: the name it was started by, not the file's.
  proc.add({9, 0, "python3", "/usr/bin/python3.11"s, "python3\0/srv/app.py\0"s});
  // Cut at 15 bytes: the executable's file name completes it...
  proc.add({11, 9, "ZorVoSixteen.bi", "/opt/ZorVoSixteen.bin"s, std::nullopt});
  // ...even one replaced since it started...
  proc.add({12, 9, "My Long Applica", "/nonexistent/zorvo/My Long Application (deleted)"s, std::nullopt});
  // ...and the whole of a character that the cut split.
  proc.add({13, 9, "程序ab中文\xE5", "/opt/程序ab中文名字.bin"s, std::nullopt});
  // An executable that does not begin with it: the command line's first argument,
  // whole, blanks and all, and a compatibility layer's Windows path.
  proc.add({14, 9, "my helper progr", "/usr/bin/interp"s, "/srv/bin/my helper program\0-v\0"s});
  proc.add({15, 9, "LongWindowsProg", "/usr/bin/wine64-preloader"s, "C:\\Games\\LongWindowsProgram.exe\0"s});
  // Both would: the command line, which every user may read, so that all find it alike.
  proc.add({21, 9, "ZorVoLinkedProg", "/opt/ZorVoLinkedProgram.real"s, "/usr/local/bin/ZorVoLinkedProgram\0"s});
  // Neither completes it, or it was 15 bytes to begin with: as the kernel has it.
  proc.add({16, 9, "renamed-by-prct", "/usr/bin/worker"s, "/usr/bin/worker\0"s});
  proc.add({17, 9, "exactly15bytes!", "/usr/bin/exactly15bytes!"s, std::nullopt});
  // A short name with a blank and a parenthesis must not shift the fields after it.
  proc.add({18, 14, "a) b", "/bin/odd"s, std::nullopt});
  // No executable at all (a kernel thread), and a sleeper with nothing to read.
  proc.add({19, 2, "kworker/0:1-eve", std::nullopt, ""s});
  proc.add({20, 2, "zh中文", std::nullopt, std::nullopt});
  proc.add_other("self");
  proc.add_other("sys");
  proc.use();

  std::vector<WalkedEntry> expected = {
      {9, 0, "python3"},
      {11, 9, "ZorVoSixteen.bin"},
      {12, 9, "My Long Application"},
      {13, 9, gbk("程序ab中文名字.bin")},
      {14, 9, "my helper program"},
      {15, 9, "LongWindowsProgram.exe"},
      {16, 9, "renamed-by-prct"},
      {17, 9, "exactly15bytes!"},
      {18, 14, "a) b"},
      {19, 2, "kworker/0:1-eve"},
      {20, 2, gbk("zh中文")},
      {21, 9, "ZorVoLinkedProgram"},
      {100, 1, "late"},
  };
  EXPECT_EQ(walk_snapshot(), expected);
  // Names alone, from the shorter file, are the same names.
  std::vector<WalkedEntry> names_only = walk_snapshot(platform::TH32CS_SNAPPROCESS | platform::TH32CS_NAMES_ONLY);
  for (WalkedEntry& e : expected) e.parent_pid = 0;
  EXPECT_EQ(names_only, expected);
  EXPECT_EQ(inspector::find_process_id("LONGWINDOWSPROGRAM.EXE"), 15);
  EXPECT_EQ(inspector::find_process_id("longwindowsprog"), 0);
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

  // `exe` started as `path` with `args`, once the kernel calls it `comm`.
  pid_t start_named(const fs::path& path, const std::vector<std::string>& args, const std::string& comm) {
    children_.emplace_back();
    EXPECT_TRUE(children_.back().start(path.string(), args));
    pid_t pid = children_.back().pid();
    EXPECT_TRUE(test_helpers::eventually([&] {
      std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
      std::string line;
      return std::getline(in, line) && line == comm;
    })) << comm;
    return pid;
  }

  std::string dir_;
  std::vector<test_helpers::ChildProcess> children_;
};

// What list_processes names each of `pids` when run as `uid` in a child process.
std::map<pid_t, Text> names_seen_as(uid_t uid, const std::vector<pid_t>& pids, bool& executables_readable) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    std::vector<ProcessInfo> list;
    inspector::list_processes(list, false);
    std::string out;
    bool readable = false;
    for (pid_t pid : pids) {
      char link[512];
      readable = readable || ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), link, sizeof link) > 0;
    }
    out += readable ? "readable\n" : "unreadable\n";
    for (const ProcessInfo& p : list)
      if (std::find(pids.begin(), pids.end(), p.process_id) != pids.end())
        out += std::to_string(p.process_id) + " " + p.executable_name + "\n";
    ssize_t ignored = ::write(fds[1], out.data(), out.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::map<pid_t, Text> names;
  std::istringstream in(text);
  std::string line;
  if (std::getline(in, line)) executables_readable = line == "readable";
  while (std::getline(in, line)) {
    size_t blank = line.find(' ');
    names[std::stoi(line.substr(0, blank))] = line.substr(blank + 1);
  }
  return names;
}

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

TEST_F(RealProcesses, FoundByTheNameProcessToolsShowForRootAndForAnOrdinaryUser) {
  fs::path real = fs::path(dir_) / "ZorVoReal.bin";
  fs::copy_file("/bin/sleep", real);
  fs::path link = fs::path(dir_) / "zorvo-link";
  fs::create_symlink(real, link);
  fs::path sixteen = fs::path(dir_) / "ZorVoSixteen.bin";
  fs::copy_file("/bin/sleep", sixteen);
  fs::path blank = fs::path(dir_) / "ZorVoTest helper.bin";
  fs::copy_file("/bin/sleep", blank);
  // An ordinary user must reach the programs to see their command lines at all.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

  pid_t via_link = start_named(link, {"600"}, "zorvo-link");
  pid_t long_name = start_named(sixteen, {"600"}, "ZorVoSixteen.bi");
  pid_t with_blank = start_named(blank, {"600"}, "ZorVoTest helpe");
  pid_t renamed = start_named(
      "/usr/bin/python3",
      {"-c", "import ctypes,time; ctypes.CDLL(None).prctl(15, b'zorvo-renamed'); time.sleep(600)"},
      "zorvo-renamed");
  pid_t renamed_long = start_named(
      "/usr/bin/python3",
      {"-c", "import ctypes,time; ctypes.CDLL(None).prctl(15, b'ZorVoRenamedLongName'); time.sleep(600)"},
      "ZorVoRenamedLon");

  struct Case {
    Text name;
    int32_t expected;
  } cases[] = {
      {"zorvo-link", via_link},        {"ZorVoReal.bin", 0},
      {"zorvosixteen.BIN", long_name}, {"ZorVoSixteen.bi", 0},
      {"ZorVoTest helper.bin", with_blank}, {"ZorVoTest", 0},
      {"zorvo-renamed", renamed},      {"ZorVoRenamedLon", renamed_long},
  };
  for (const Case& c : cases) EXPECT_EQ(inspector::find_process_id(c.name), c.expected) << c.name;

  const std::vector<pid_t> ours = {via_link, long_name, with_blank, renamed, renamed_long};
  std::vector<ProcessInfo> list;
  ASSERT_GT(inspector::list_processes(list, false), 0);
  std::map<pid_t, Text> as_root;
  for (const ProcessInfo& p : list)
    if (std::find(ours.begin(), ours.end(), p.process_id) != ours.end()) as_root[p.process_id] = p.executable_name;
  const std::map<pid_t, Text> expected = {{via_link, "zorvo-link"},       {long_name, "ZorVoSixteen.bin"},
                                          {with_blank, "ZorVoTest helper.bin"}, {renamed, "zorvo-renamed"},
                                          {renamed_long, "ZorVoRenamedLon"}};
  EXPECT_EQ(as_root, expected);
  EXPECT_EQ(inspector::get_process_module_path(via_link), real.string());

  if (::getuid() != 0) GTEST_SKIP() << "an ordinary user's view needs a test run as root";
  bool readable = true;
  EXPECT_EQ(names_seen_as(65534, ours, readable), expected);
  EXPECT_FALSE(readable) << "the ordinary user could read the executables: nothing was shown";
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
