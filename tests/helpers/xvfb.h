#pragma once
// A throwaway Xvfb for the window tests and benchmarks, on a display it picks
// itself (or a given one, to bring a server back on the same display). No window
// manager runs on it.

#include <chrono>
#include <string>

#include "tests/helpers/child_process.h"

namespace test_helpers {

class Xvfb {
 public:
  // Returns once the server accepts connections; false when it did not come up.
  bool start(int display_number = -1) {
    std::vector<std::string> args;
    if (display_number >= 0) args.push_back(":" + std::to_string(display_number));
    for (const char* a : {"-displayfd", "@FD@", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24"})
      args.push_back(a);
    if (!server_.start("/usr/bin/Xvfb", args, "@FD@")) return false;
    auto line = server_.read_line(std::chrono::seconds(20));
    if (!line || line->empty()) {
      server_.stop();
      return false;
    }
    number_ = std::stoi(*line);
    return true;
  }

  void stop() { server_.stop(); }
  int number() const { return number_; }
  std::string display() const { return ":" + std::to_string(number_); }

 private:
  ChildProcess server_;
  int number_ = -1;
};

}  // namespace test_helpers
