#pragma once
// Shared helpers for the window tests.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <string>

namespace test_support {

// Processes events until the condition holds or the deadline passes; returns whether
// it held.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 5000);

// Processes events for about the given time.
void pump_events(int ms);

// Closes every open window (destroying it as the program would) and clears the
// bindings, so that each test starts from nothing.
void reset_toolkit();

// A fresh empty folder under the build's temporary area; removed by the caller.
std::string make_temp_dir(const std::string& prefix);

}  // namespace test_support
