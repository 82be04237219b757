#pragma once
// The inspector's view of the running processes. Every call takes a fresh
// snapshot and releases it before it returns; nothing is held between calls.

#include <cstdint>
#include <vector>

#include "platform/text.h"

namespace inspector {

struct ProcessInfo {
  int32_t parent_process_id = 0;
  int32_t process_id = 0;
  platform::Text executable_name;  // in the case the system reports it
  platform::Text module_path;      // empty unless the list was made with module paths
};

// Id of the first process, in the system's order, whose executable name equals
// `name` once both are lower-cased; 0 when none does or no snapshot can be taken.
int32_t find_process_id(const platform::Text& name);

// Replaces `list` with every running process (the entry with id 0 left out) and
// returns its size; returns 0 and leaves `list` alone when no snapshot can be taken.
int32_t list_processes(std::vector<ProcessInfo>& list, bool with_module_paths);

// Full path of the first module of the process; empty when it cannot be read.
platform::Text get_process_module_path(int32_t process_id);

}  // namespace inspector
