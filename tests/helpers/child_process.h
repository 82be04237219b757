#pragma once
// Child processes for the inspector's tests and benchmarks: started with a pipe on
// their stdout, ended when the object goes, and ended by the kernel too should the
// test itself die, so that no helper outlives a run.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_helpers {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
      stop();
      pid_ = other.pid_;
      out_ = other.out_;
      other.pid_ = -1;
      other.out_ = -1;
    }
    return *this;
  }
  ~ChildProcess() { stop(); }

  // Starts `path` with `args`. `extra_fd_arg`, when set, is replaced in every
  // argument by the number of the pipe's write end, for programs that take the fd to
  // report on as an argument (Xvfb -displayfd); otherwise the pipe is the child's stdout.
  bool start(const std::string& path, const std::vector<std::string>& args,
             const std::string& extra_fd_arg = {}) {
    stop();
    int fds[2];
    if (::pipe(fds) != 0) return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> argv_text{path};
    for (std::string a : args) {
      if (!extra_fd_arg.empty() && a == extra_fd_arg) a = std::to_string(fds[1]);
      argv_text.push_back(a);
    }
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return false;
    }
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 2);
      if (extra_fd_arg.empty()) ::dup2(fds[1], 1);
      else ::dup2(null_fd, 1);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    pid_ = pid;
    out_ = fds[0];
    return true;
  }

  // The next line the child writes, within the deadline.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out_ >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char ch;
      ssize_t n = ::read(out_, &ch, 1);
      if (n <= 0) return std::nullopt;
      if (ch == '\n') return line;
      line.push_back(ch);
    }
    return std::nullopt;
  }

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // Ends the child (TERM, then KILL after a grace period) and reaps it.
  void stop() {
    if (out_ >= 0) {
      ::close(out_);
      out_ = -1;
    }
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Polls `condition` until it holds or the deadline passes.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace test_helpers
