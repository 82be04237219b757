#pragma once
// The visible top-level windows of the desktop and the lookup of the first one that
// belongs to a process of a given executable name, has a given class and holds a
// given piece of title.

#include <cstdint>
#include <vector>

#include "platform/text.h"
#include "platform/x11_windows.h"

namespace inspector {

struct WindowInfo {
  int32_t window_handle = 0;
  int32_t process_id = 0;
  int32_t thread_id = 0;
  platform::Text class_name;  // at most 254 bytes
  platform::Text title;       // at most 254 bytes
};

// Filled by collect_window during one enumeration, emptied by list_visible_windows
// before it returns; empty whenever no enumeration is under way.
extern std::vector<WindowInfo> window_list;

// Handle of the first visible top-level window, in enumeration order, that passes
// every filter whose text is not empty; -1 when none does; 0 when all three are empty.
// The title filter looks for `title_text` in the title wrapped in single quotes, so a
// quote at either end of the filter anchors it to that end of the title.
int32_t find_process_window(const platform::Text& process_name, const platform::Text& class_name,
                            const platform::Text& title_text);

// Replaces `list` with the visible top-level windows in enumeration order and
// returns their number.
int32_t list_visible_windows(std::vector<WindowInfo>& list);

// The enumeration callback: collects the window and asks for the next one.
platform::BOOL visit_window(platform::HWND window_handle, platform::LPARAM application_value);

// Appends the window to window_list when it is visible.
void collect_window(platform::HWND window_handle);

}  // namespace inspector
