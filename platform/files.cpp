#include "platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>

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

// A name no other writer picks: the process id, a per-process counter and a random
// part; O_EXCL still guards against the unlikely clash.
std::string temp_name_for(const std::string& target) {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}() ^
                                   static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  std::string dir = parent_of(target);
  size_t slash = target.find_last_of('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string name = dir == "/" ? "/" : dir + "/";
  name += "." + base + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
          std::to_string(rng() % 1000000000u);
  return name;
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
    if (private_folder(dir)) return gbk_from_utf8(dir);
  }
  std::string home = home_directory();
  if (home.empty()) return {};
  std::string cache = home + "/.cache";
  if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) return {};
  if (!is_directory(cache)) return {};
  std::string dir = cache + "/zorvo";
  if (!private_folder(dir)) return {};
  return gbk_from_utf8(dir);
}

}  // namespace

std::string native_path(std::string_view path) {
  // Convert first: a GBK trail byte may be 0x5C, which is not a separator.
  std::string native = utf8_from_gbk(path);
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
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
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself lasts only once the folder is on disk; failing to flush the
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
    return gbk_from_utf8(parent_of(exe) == "/" ? std::string() : parent_of(exe));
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
