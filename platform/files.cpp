#include "platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

namespace platform {

namespace {

std::mutex overrides_mutex;
std::optional<Text> run_directory_override;
std::map<int, Text> special_folder_overrides;

// The folder part of a native path, "." when it has none.
std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

std::function<void(WriteStep)>& write_step_hook() {
  static std::function<void(WriteStep)> hook;
  return hook;
}
std::atomic<bool> unnamed_files_allowed{true};

void before(WriteStep step) {
  if (write_step_hook()) write_step_hook()(step);
}

// The start time of a process in clock ticks since boot, field 22 of its stat line;
// with the process id it names one process for good, since ids are used again.
std::optional<unsigned long long> process_start_time(long pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat_file, line)) return std::nullopt;
  // The command name in parentheses may itself hold blanks and parentheses.
  size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return std::nullopt;
  try {
    return std::stoull(field);
  } catch (...) {
    return std::nullopt;
  }
}

// Formed again after a fork, since the child is another writer.
std::string own_writer_tag() {
  static std::mutex mutex;
  static long tagged_pid = 0;
  static std::string tag;
  long pid = static_cast<long>(::getpid());
  std::lock_guard lock(mutex);
  if (pid != tagged_pid) {
    tag = std::to_string(pid) + "-" + std::to_string(process_start_time(pid).value_or(0));
    tagged_pid = pid;
  }
  return tag;
}

constexpr std::string_view kTempMark = ".tmp-";

// A name no other writer picks: the writer's process id and start time (so that a
// later start can tell whether the writer still runs), a per-process counter and a
// random part; O_EXCL still guards against the unlikely clash.
std::string temp_name_for(const std::string& target) {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}() ^
                                   static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  std::string dir = parent_of(target);
  size_t slash = target.find_last_of('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string name = dir == "/" ? "/" : dir + "/";
  name += "." + base + std::string(kTempMark) + own_writer_tag() + "-" + std::to_string(counter++) + "-" +
          std::to_string(rng() % 1000000000u);
  return name;
}

// The writer named by a temporary file's name: the numbers after its last ".tmp-",
// four of them (process id, start time, counter, random part) or, from writers that
// did not yet record their start time, three.
struct TempWriter {
  long pid = 0;
  std::optional<unsigned long long> start_time;
};

std::optional<TempWriter> writer_of(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return std::nullopt;
  size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  std::vector<unsigned long long> numbers;
  std::string_view rest = name.substr(mark + kTempMark.size());
  while (!rest.empty()) {
    size_t dash = rest.find('-');
    std::string_view part = rest.substr(0, dash);
    if (part.empty() || part.size() > 20) return std::nullopt;
    for (char c : part)
      if (c < '0' || c > '9') return std::nullopt;
    numbers.push_back(std::stoull(std::string(part)));
    if (dash == std::string_view::npos) break;
    rest = rest.substr(dash + 1);
    if (rest.empty()) return std::nullopt;
  }
  if (numbers.size() != 3 && numbers.size() != 4) return std::nullopt;
  if (numbers[0] == 0 || numbers[0] > 4194304) return std::nullopt;  // the kernel's pid_max limit
  TempWriter writer{static_cast<long>(numbers[0]), std::nullopt};
  if (numbers.size() == 4) writer.start_time = numbers[1];
  return writer;
}

// Alive unless the system says the process is gone, or that its id now belongs to a
// process started at another time. When in doubt a file is kept.
bool writer_alive(const TempWriter& writer) {
  if (::kill(static_cast<pid_t>(writer.pid), 0) != 0 && errno == ESRCH) return false;
  if (!writer.start_time || *writer.start_time == 0) return true;
  std::optional<unsigned long long> now = process_start_time(writer.pid);
  return !now || *now == *writer.start_time;
}

// Writes through a file that has no name until it is whole: a kill at any moment
// before the link leaves nothing behind. A new target is linked in place directly; an
// existing one is replaced by a rename from a temporary name, which is the only
// moment a named temporary exists. Nothing when the file system cannot make unnamed
// files (or /proc is missing), so that the caller takes the named way.
std::optional<bool> write_through_unnamed_file(const std::string& target, std::string_view bytes) {
  if (!unnamed_files_allowed) return std::nullopt;
  int fd = ::open(parent_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
    ::close(fd);
    return false;
  }
  // Linking by the descriptor itself needs a privilege; its /proc name does not.
  std::string proc_name = "/proc/self/fd/" + std::to_string(fd);
  before(WriteStep::Link);
  bool done = false;
  if (::linkat(AT_FDCWD, proc_name.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    done = true;
  } else if (errno == EEXIST) {
    std::string temp;
    for (int attempt = 0; attempt < 16; ++attempt) {
      temp = temp_name_for(target);
      if (::linkat(AT_FDCWD, proc_name.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      temp.clear();
      if (errno != EEXIST) break;
    }
    if (!temp.empty()) {
      before(WriteStep::Rename);
      done = ::rename(temp.c_str(), target.c_str()) == 0;
      if (!done) ::unlink(temp.c_str());
    }
  } else if (errno == ENOENT) {
    ::close(fd);
    return std::nullopt;  // no /proc to link through
  }
  if (::close(fd) != 0) done = false;
  return done;
}

bool write_through_named_file(const std::string& target, std::string_view bytes) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = temp_name_for(target);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) before(WriteStep::Rename);
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool is_directory(const std::string& native) {
  struct stat st {};
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the folder if needed and accepts it only when it is a real folder (not a
// link to one) that belongs to us; it is then kept to its owner alone.
bool private_folder(const std::string& native) {
  if (::mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(native.c_str(), 0700) != 0) return false;
  return true;
}

// A base folder from the environment counts only when it is an absolute path to a
// folder we own.
bool usable_base(const char* value) {
  if (value == nullptr || value[0] != '/') return false;
  struct stat st {};
  return ::stat(value, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

std::string home_directory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

Text temp_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (usable_base(runtime)) {
    std::string dir = std::string(runtime) + "/zorvo";
    if (private_folder(dir)) return path_text_from_native(dir);
  }
  std::string home = home_directory();
  if (home.empty()) return {};
  std::string cache = home + "/.cache";
  if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) return {};
  if (!is_directory(cache)) return {};
  std::string dir = cache + "/zorvo";
  if (!private_folder(dir)) return {};
  return path_text_from_native(dir);
}

constexpr char kCarriedMark = '\xFF';

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte carried at `i` (the mark and two digits), or -1 when none begins there.
int carried_byte_at(std::string_view s, size_t i) {
  if (s[i] != kCarriedMark || i + 2 >= s.size()) return -1;
  int high = hex_digit(s[i + 1]), low = hex_digit(s[i + 2]);
  return high < 0 || low < 0 ? -1 : high << 4 | low;
}

void append_carried(std::string& out, unsigned char byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += kCarriedMark;
  out += digits[byte >> 4];
  out += digits[byte & 0xF];
}

// Hands each stretch of ordinary text to `run` and each carried byte to `carry`.
// The mark is never a byte of GBK or UTF-8, so a stretch never splits a character.
template <typename Run, typename Carry>
void walk_path_text(std::string_view path, Run run, Carry carry) {
  size_t start = 0;
  size_t i = 0;
  while (i < path.size()) {
    int byte = carried_byte_at(path, i);
    if (byte < 0) {
      ++i;
      continue;
    }
    if (i > start) run(path.substr(start, i - start));
    carry(path.substr(i, 3), static_cast<unsigned char>(byte));
    i += 3;
    start = i;
  }
  if (start < path.size()) run(path.substr(start));
}

// Length of what looks like one UTF-8 character at the start of `s`: the lead byte's
// count, cut short at the first byte that cannot continue it. Whether it is a real
// character is left to the round trip through GBK.
size_t utf8_sequence_length(std::string_view s) {
  auto lead = static_cast<unsigned char>(s[0]);
  size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  size_t n = 1;
  while (n < want && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace

std::string native_path(std::string_view path) {
  std::string native;
  walk_path_text(
      path,
      [&](std::string_view text) {
        // Convert first: a GBK trail byte may be 0x5C, which is not a separator.
        std::string utf8 = utf8_from_gbk(text);
        for (char& c : utf8)
          if (c == '\\') c = '/';
        native += utf8;
      },
      [&](std::string_view, unsigned char byte) { native += static_cast<char>(byte); });
  return native;
}

Text path_text_from_native(std::string_view native) {
  Text out;
  size_t i = 0;
  while (i < native.size()) {
    auto c = static_cast<unsigned char>(native[i]);
    if (c < 0x80) {
      // Inside a name on disk "\" is an ordinary byte, not the separator it is in a path.
      if (c == '\\') append_carried(out, c);
      else out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::string_view character = native.substr(i, utf8_sequence_length(native.substr(i)));
    // Only what comes back from GBK exactly is written as GBK: a character GBK lacks
    // would become "?" and one that GBK folds into another would name a different file.
    Text gbk_form = gbk_from_utf8(character);
    if (utf8_from_gbk(gbk_form) == character) {
      out += gbk_form;
    } else {
      for (char b : character) append_carried(out, static_cast<unsigned char>(b));
    }
    i += character.size();
  }
  return out;
}

std::string utf8_from_path_text(std::string_view path) {
  std::string out;
  walk_path_text(
      path, [&](std::string_view text) { out += utf8_from_gbk(text); },
      [&](std::string_view mark, unsigned char) { out += mark; });
  return out;
}

Text path_text_from_utf8(std::string_view utf8) {
  Text out;
  walk_path_text(
      utf8, [&](std::string_view text) { out += gbk_from_utf8(text); },
      [&](std::string_view mark, unsigned char) { out += mark; });
  return out;
}

std::optional<std::string> read_file(std::string_view path) {
  std::string native = native_path(path);
  if (native.empty()) return std::nullopt;
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

bool write_file(std::string_view path, std::string_view bytes) {
  std::string target = native_path(path);
  if (target.empty() || target.back() == '/') return false;
  std::optional<bool> unnamed = write_through_unnamed_file(target, bytes);
  bool ok = unnamed ? *unnamed : write_through_named_file(target, bytes);
  if (!ok) return false;
  // The link or rename itself lasts only once the folder is on disk; failing to flush the
  // folder does not undo a completed write.
  int dir_fd = ::open(parent_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

bool make_directory(std::string_view path) {
  std::string native = native_path(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) return false;
  // Missing parents are made too, each with the usual rights.
  for (size_t pos = native.find('/', 1); pos != std::string::npos; pos = native.find('/', pos + 1)) {
    std::string part = native.substr(0, pos);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) break;
  }
  ::mkdir(native.c_str(), 0777);
  return is_directory(native);
}

bool file_exists(std::string_view path) {
  std::string native = native_path(path);
  if (native.empty()) return false;
  struct stat st {};
  return ::stat(native.c_str(), &st) == 0;
}

int sweep_stale_temporary_files(std::string_view folder) {
  std::string native = native_path(folder);
  if (native.empty()) return 0;
  DIR* dir = ::opendir(native.c_str());
  if (!dir) return 0;
  std::vector<std::string> stale;
  while (struct dirent* entry = ::readdir(dir)) {
    std::optional<TempWriter> writer = writer_of(entry->d_name);
    if (!writer) continue;
    std::string full = native + "/" + entry->d_name;
    // Only plain files of this user: a link or folder of that name is no file of ours.
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (!writer_alive(*writer)) stale.push_back(std::move(full));
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& file : stale)
    if (::unlink(file.c_str()) == 0) ++removed;
  return removed;
}

void set_write_step_hook_for_tests(std::function<void(WriteStep)> hook) { write_step_hook() = std::move(hook); }

void set_unnamed_files_for_tests(bool allowed) { unnamed_files_allowed = allowed; }

Text run_directory() {
  {
    std::lock_guard lock(overrides_mutex);
    if (run_directory_override) return *run_directory_override;
  }
  static const Text dir = [] {
    std::string exe(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0) return Text(".");
    exe.resize(static_cast<size_t>(n));
    return path_text_from_native(parent_of(exe) == "/" ? std::string() : parent_of(exe));
  }();
  return dir;
}

void set_run_directory_for_tests(std::optional<Text> dir) {
  std::lock_guard lock(overrides_mutex);
  run_directory_override = std::move(dir);
}

Text special_folder(int number) {
  {
    std::lock_guard lock(overrides_mutex);
    auto it = special_folder_overrides.find(number);
    if (it != special_folder_overrides.end()) return it->second;
  }
  if (number == 11) return temp_folder();
  return {};
}

void set_special_folder_for_tests(int number, std::optional<Text> path) {
  std::lock_guard lock(overrides_mutex);
  if (path) special_folder_overrides[number] = *path;
  else special_folder_overrides.erase(number);
}

}  // namespace platform
