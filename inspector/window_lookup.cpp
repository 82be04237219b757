/*
 * Finds a window by matching the visible windows against the running processes. The enumeration
 * callback appends one record per visible window to window_list; list_visible_windows hands the
 * records over and empties it, and find_process_window returns the first record that passes the
 * requested filters. Since window_list is shared, one enumeration has to finish before another
 * starts.
 */
#include "inspector/window_lookup.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "inspector/process_lookup.h"

namespace inspector {

using namespace platform;

// Carries records from the callback to list_visible_windows, and is empty between enumerations.
std::vector<WindowInfo> window_list;

void collect_window(HWND window_handle) {
  if (IsWindowVisible(window_handle) == 0) return;
  // Blank-filled like the system's own buffers; the record takes the bytes up to the
  // terminating zero that the reads write.
  char title[256];
  char class_name[256];
  std::fill(std::begin(title), std::end(title), ' ');
  std::fill(std::begin(class_name), std::end(class_name), ' ');
  // The limit counts the terminating zero, so at most 254 bytes of a title are kept.
  GetWindowTextA(window_handle, title, 255);
  GetClassNameA(window_handle, class_name, 255);
  int32_t process_id = 0;
  DWORD thread_id = GetWindowThreadProcessId(window_handle, &process_id);
  WindowInfo info;
  info.window_handle = window_handle;
  info.process_id = process_id;
  info.thread_id = static_cast<int32_t>(thread_id);
  info.class_name = text_from_bytes(std::string_view(class_name, sizeof class_name));
  info.title = text_from_bytes(std::string_view(title, sizeof title));
  window_list.push_back(std::move(info));
}

// A nonzero result tells EnumWindows to go on, so a skipped invisible window does not end the
// walk.
BOOL visit_window(HWND window_handle, LPARAM /*application_value*/) {
  collect_window(window_handle);
  return 1;
}

int32_t list_visible_windows(std::vector<WindowInfo>& list) {
  EnumWindows(visit_window, 0);
  std::vector<WindowInfo> copy = window_list;
  list = std::move(copy);
  // Without this the next call would return these windows again along with its own.
  window_list.clear();
  return static_cast<int32_t>(list.size());
}

namespace {

// `lowered_names` holds the processes' executable names in lower case, record by
// record, so that each window does not lower-case the whole list again.
bool passes_process_filter(const WindowInfo& window, const Text& wanted,
                           const std::vector<ProcessInfo>& processes, const std::vector<Text>& lowered_names) {
  // Goes on past a name match with another id, since processes can share a name: with ids 10 and
  // 20, a window of 20 passes at the second record.
  for (size_t i = 0; i < processes.size(); ++i) {
    if (lowered_names[i] == wanted && processes[i].process_id == window.process_id) return true;
  }
  return false;
}

bool passes_title_filter(const WindowInfo& window, const Text& title_text) {
  // The title Notes becomes 'Notes', so the search texts Note and 'Notes' both match it while
  // 'Note' does not.
  const Text quoted = "'" + window.title + "'";
  return find_text(quoted, title_text) >= 0;
}

}  // namespace

// Two results mean no window: 0 when no criterion is given, -1 when nothing passes.
int32_t find_process_window(const Text& process_name, const Text& class_name, const Text& title_text) {
  if (process_name.empty() && class_name.empty() && title_text.empty()) return 0;
  std::vector<ProcessInfo> processes;
  list_processes(processes, false);
  std::vector<WindowInfo> windows;
  list_visible_windows(windows);
  const Text wanted = to_lower(process_name);
  std::vector<Text> lowered_names;
  // Without a process name lowered_names stays empty; the same test in the loop keeps the filter
  // from indexing it.
  if (!process_name.empty()) {
    lowered_names.reserve(processes.size());
    for (const ProcessInfo& process : processes) lowered_names.push_back(to_lower(process.executable_name));
  }
  for (const WindowInfo& window : windows) {
    if (!process_name.empty() && !passes_process_filter(window, wanted, processes, lowered_names)) continue;
    // Class names must match in full and in case, unlike process names.
    if (!class_name.empty() && window.class_name != class_name) continue;
    if (!title_text.empty() && !passes_title_filter(window, title_text)) continue;
    return window.window_handle;
  }
  return -1;
}

}  // namespace inspector
