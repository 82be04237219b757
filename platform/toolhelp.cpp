#include "platform/toolhelp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/gbk_cut.h"
#include "platform/text.h"

namespace platform {
namespace {

struct ProcessRecord {
  DWORD pid = 0;
  DWORD parent_pid = 0;
  DWORD threads = 0;
  Text exe_name;  // GBK
};

struct ModuleRecord {
  DWORD pid = 0;
  Text name;  // GBK
  Text path;  // GBK
};

struct Snapshot {
  std::vector<ProcessRecord> processes;
  std::vector<ModuleRecord> modules;
  size_t next_process = 0;
};

std::optional<std::string> g_proc_root;
bool g_refuse_next = false;
// Every snapshot handed out and not yet closed; a handle not in here names nothing.
std::unordered_set<Snapshot*> g_live_snapshots;

std::string proc_root() { return g_proc_root.value_or("/proc"); }

// A closed fd on scope exit.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// At most `limit` bytes of a file below `dir`; nothing when it cannot be opened,
// which for /proc mostly means the process has gone.
std::optional<std::string> read_at(int dir, const std::string& path, size_t limit) {
  Fd f(::openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  while (out.size() < limit) {
    size_t wanted = std::min(sizeof buf, limit - out.size());
    ssize_t n = ::read(f.fd, buf, wanted);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    out.append(buf, static_cast<size_t>(n));
    // A short read is the end here; not asking again saves a system call per file,
    // and a snapshot makes hundreds of them.
    if (static_cast<size_t>(n) < wanted) break;
  }
  return out;
}

std::optional<std::string> read_link_at(int dir, const std::string& path) {
  char buf[4096];
  ssize_t n = ::readlinkat(dir, path.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

std::optional<DWORD> parse_pid(std::string_view s) {
  if (s.empty() || s.size() > 10) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<DWORD>(v);
}

struct StatFields {
  std::string comm;
  DWORD parent_pid = 0;
  DWORD threads = 0;
  bool kernel_thread = false;
};

constexpr uint64_t kKernelThreadFlag = 0x00200000;  // PF_KTHREAD

// "pid (comm) state ppid ... num_threads ...": the short name may itself hold
// blanks and parentheses, so it runs to the last ')'.
std::optional<StatFields> parse_stat(std::string_view stat) {
  size_t open = stat.find('(');
  size_t close = stat.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::nullopt;
  StatFields f;
  f.comm = std::string(stat.substr(open + 1, close - open - 1));
  // Fields after the name, counted from 3 (state) as proc(5) numbers them.
  std::string_view rest = stat.substr(close + 1);
  int field = 2;
  size_t pos = 0;
  while (pos < rest.size() && field < 20) {
    while (pos < rest.size() && rest[pos] == ' ') ++pos;
    size_t end = rest.find(' ', pos);
    if (end == std::string_view::npos) end = rest.size();
    ++field;
    std::string_view word = rest.substr(pos, end - pos);
    if (field == 4 || field == 9 || field == 20) {
      uint64_t v = 0;
      std::from_chars(word.data(), word.data() + word.size(), v);
      if (field == 4) f.parent_pid = static_cast<DWORD>(v);
      else if (field == 9) f.kernel_thread = (v & kKernelThreadFlag) != 0;
      else f.threads = static_cast<DWORD>(v);
    }
    pos = end;
  }
  if (field < 4) return std::nullopt;
  return f;
}

std::string_view file_name_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The kernel marks the link of an executable that has been replaced or removed
// since it was started; the program's name is still the part before the mark.
std::string without_deleted_mark(std::string path) {
  static constexpr std::string_view mark = " (deleted)";
  if (path.size() > mark.size() && path.ends_with(mark)) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) path.resize(path.size() - mark.size());
  }
  return path;
}

std::optional<std::string> executable_path(int root, const std::string& pid) {
  auto link = read_link_at(root, pid + "/exe");
  if (!link) return std::nullopt;
  return without_deleted_mark(std::move(*link));
}

// The kernel keeps a process's name in 16 bytes, its zero included.
constexpr size_t kKernelNameBytes = 15;

// `candidate` when it is the whole of a name that the kernel cut to `cut` (or that
// was 15 bytes long to begin with).
std::optional<std::string_view> completes(std::string_view cut, std::string_view candidate) {
  if (candidate.starts_with(cut)) return candidate;
  return std::nullopt;
}

// The name a process tool shows: the kernel's own name for the process, which is
// what a program started through a link, renamed by itself, or run under a layer
// that names it after its Windows executable goes by. The kernel cuts it at 15
// bytes; then the command line's first argument (whole: a program's folder or name
// may hold blanks), else the executable's file name, gives the rest where it begins
// with the cut name. The command line comes first because every user may read it,
// so that everyone finds a program under the same name; the executable only the
// process's owner and root. A compatibility layer's first argument may be a path
// with backslashes.
std::string process_name(int root, const std::string& pid, std::string comm, bool kernel_thread) {
  if (comm.size() != kKernelNameBytes || kernel_thread) return comm;
  if (auto cmdline = read_at(root, pid + "/cmdline", 8192)) {
    std::string_view first(cmdline->data(), std::min(cmdline->find('\0'), cmdline->size()));
    std::string_view base = file_name_of(first);
    if (auto whole = completes(comm, base)) return std::string(*whole);
    size_t backslash = base.rfind('\\');
    if (backslash != std::string_view::npos) {
      if (auto whole = completes(comm, base.substr(backslash + 1))) return std::string(*whole);
    }
  }
  if (auto path = executable_path(root, pid)) {
    if (auto whole = completes(comm, file_name_of(*path))) return std::string(*whole);
  }
  return comm;
}

// Copies GBK text into a fixed record field, zero-terminated.
void copy_field(CHAR* dst, size_t capacity, std::string_view gbk) {
  std::memset(dst, 0, capacity);
  std::memcpy(dst, gbk.data(), gbk_prefix_length(gbk, capacity - 1));
}

std::optional<ProcessRecord> read_process(int root, DWORD pid, const std::string& name, bool names_only) {
  ProcessRecord r;
  r.pid = pid;
  std::string comm;
  bool kernel_thread = false;  // not known from the short file
  if (names_only) {
    auto file = read_at(root, name + "/comm", 64);
    if (!file) return std::nullopt;  // gone, or never was
    if (!file->empty() && file->back() == '\n') file->pop_back();
    comm = std::move(*file);
  } else {
    auto stat = read_at(root, name + "/stat", 4096);
    if (!stat) return std::nullopt;
    auto fields = parse_stat(*stat);
    if (!fields) return std::nullopt;
    r.parent_pid = fields->parent_pid;
    r.threads = fields->threads;
    comm = std::move(fields->comm);
    kernel_thread = fields->kernel_thread;
  }
  r.exe_name = gbk_from_utf8(process_name(root, name, std::move(comm), kernel_thread));
  return r;
}

bool read_processes(int root, bool names_only, std::vector<ProcessRecord>& out) {
  int dup = ::dup(root);
  if (dup < 0) return false;
  DIR* dir = ::fdopendir(dup);
  if (!dir) {
    ::close(dup);
    return false;
  }
  std::vector<std::pair<DWORD, std::string>> pids;
  while (dirent* e = ::readdir(dir)) {
    if (auto pid = parse_pid(e->d_name)) pids.emplace_back(*pid, e->d_name);
  }
  ::closedir(dir);
  // /proc lists processes by ascending id; a directory standing in for it may not.
  std::sort(pids.begin(), pids.end());
  out.reserve(pids.size());
  for (const auto& [pid, name] : pids) {
    if (auto r = read_process(root, pid, name, names_only)) out.push_back(std::move(*r));
  }
  return true;
}

bool read_modules(int root, DWORD pid, std::vector<ModuleRecord>& out) {
  DWORD target = pid == 0 ? static_cast<DWORD>(::getpid()) : pid;
  auto path = executable_path(root, std::to_string(target));
  if (!path) return false;
  ModuleRecord m;
  m.pid = target;
  m.name = gbk_from_utf8(file_name_of(*path));
  m.path = gbk_from_utf8(*path);
  out.push_back(std::move(m));
  return true;
}

Snapshot* live(HANDLE h) {
  auto* s = static_cast<Snapshot*>(h);
  return g_live_snapshots.count(s) ? s : nullptr;
}

bool fill_process(Snapshot* s, PROCESSENTRY32* pe) {
  if (!pe || pe->dwSize < sizeof(PROCESSENTRY32)) return false;
  if (s->next_process >= s->processes.size()) return false;
  const ProcessRecord& r = s->processes[s->next_process++];
  DWORD size = pe->dwSize;
  std::memset(pe, 0, sizeof *pe);
  pe->dwSize = size;
  pe->th32ProcessID = r.pid;
  pe->th32ParentProcessID = r.parent_pid;
  pe->cntThreads = r.threads;
  copy_field(pe->szExeFile, sizeof pe->szExeFile, r.exe_name);
  return true;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID) {
  if (g_refuse_next) {
    g_refuse_next = false;
    return INVALID_HANDLE_VALUE;
  }
  Fd root(::open(proc_root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.fd < 0) return INVALID_HANDLE_VALUE;
  auto snapshot = std::make_unique<Snapshot>();
  if ((dwFlags & TH32CS_SNAPPROCESS) && !read_processes(root.fd, (dwFlags & TH32CS_NAMES_ONLY) != 0, snapshot->processes))
    return INVALID_HANDLE_VALUE;
  // A module snapshot alone is refused for a process whose executable cannot be
  // read; one that also lists the processes is still served, without modules.
  if ((dwFlags & TH32CS_SNAPMODULE) && !read_modules(root.fd, th32ProcessID, snapshot->modules) &&
      !(dwFlags & TH32CS_SNAPPROCESS))
    return INVALID_HANDLE_VALUE;
  Snapshot* s = snapshot.release();
  g_live_snapshots.insert(s);
  return s;
}

BOOL Process32First(HANDLE hSnapshot, PROCESSENTRY32* lppe) {
  Snapshot* s = live(hSnapshot);
  if (!s) return 0;
  s->next_process = 0;
  return fill_process(s, lppe) ? 1 : 0;
}

BOOL Process32Next(HANDLE hSnapshot, PROCESSENTRY32* lppe) {
  Snapshot* s = live(hSnapshot);
  if (!s) return 0;
  return fill_process(s, lppe) ? 1 : 0;
}

BOOL Module32First(HANDLE hSnapshot, MODULEENTRY32* lpme) {
  Snapshot* s = live(hSnapshot);
  if (!s || !lpme || lpme->dwSize < sizeof(MODULEENTRY32) || s->modules.empty()) return 0;
  const ModuleRecord& m = s->modules.front();
  DWORD size = lpme->dwSize;
  std::memset(lpme, 0, sizeof *lpme);
  lpme->dwSize = size;
  lpme->th32ModuleID = 1;
  lpme->th32ProcessID = m.pid;
  copy_field(lpme->szModule, sizeof lpme->szModule, m.name);
  copy_field(lpme->szExePath, sizeof lpme->szExePath, m.path);
  return 1;
}

BOOL CloseHandle(HANDLE hObject) {
  Snapshot* s = live(hObject);
  if (!s) return 0;
  g_live_snapshots.erase(s);
  delete s;
  return 1;
}

void set_proc_root_for_tests(std::optional<std::string> root) { g_proc_root = std::move(root); }

void refuse_next_snapshot_for_tests() { g_refuse_next = true; }

}  // namespace platform
