#include "inspector/process_lookup.h"

#include <cstring>
#include <string_view>

#include "platform/toolhelp.h"

namespace inspector {

using namespace platform;

namespace {

// The toolhelp calls check dwSize and fail if it is not set, so an entry has to be prepared before
// the first one.
PROCESSENTRY32 prepared_process_entry() {
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof(PROCESSENTRY32);
  return entry;
}

Text text_of(const CHAR* field, size_t size) {
  return text_from_bytes(std::string_view(field, size));
}

}  // namespace

int32_t find_process_id(const Text& name) {
  // Names only: the parent ids that a full entry carries cost a larger read per process.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_NAMES_ONLY, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const Text wanted = to_lower(name);
  PROCESSENTRY32 entry = prepared_process_entry();
  BOOL more = Process32First(snapshot, &entry);
  while (more != 0) {
    // Lower case keeps the length, so only an entry of the name's length can match.
    if (::strnlen(entry.szExeFile, sizeof entry.szExeFile) == wanted.size() &&
        wanted == to_lower(text_of(entry.szExeFile, sizeof entry.szExeFile))) {
      CloseHandle(snapshot);
      return static_cast<int32_t>(entry.th32ProcessID);
    }
    more = Process32Next(snapshot, &entry);
  }
  CloseHandle(snapshot);
  return 0;
}

int32_t list_processes(std::vector<ProcessInfo>& list, bool with_module_paths) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  std::vector<ProcessInfo> fresh;
  PROCESSENTRY32 entry = prepared_process_entry();
  BOOL more = Process32First(snapshot, &entry);
  while (more != 0) {
    // Besides being no ordinary process, id 0 would make a module snapshot describe the calling
    // process.
    if (entry.th32ProcessID != 0) {
      ProcessInfo info;
      info.parent_process_id = static_cast<int32_t>(entry.th32ParentProcessID);
      info.process_id = static_cast<int32_t>(entry.th32ProcessID);
      info.executable_name = text_of(entry.szExeFile, sizeof entry.szExeFile);
      // Costs one more snapshot per process, hence the switch. A process whose modules cannot be
      // read stays listed with an empty path.
      if (with_module_paths) info.module_path = get_process_module_path(info.process_id);
      fresh.push_back(std::move(info));
    }
    more = Process32Next(snapshot, &entry);
  }
  CloseHandle(snapshot);
  list = std::move(fresh);
  return static_cast<int32_t>(list.size());
}

Text get_process_module_path(int32_t process_id) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, static_cast<DWORD>(process_id));
  if (snapshot == INVALID_HANDLE_VALUE) return Text();
  MODULEENTRY32 module{};
  module.dwSize = sizeof(MODULEENTRY32);
  Text path;
  if (Module32First(snapshot, &module) != 0) path = text_of(module.szExePath, sizeof module.szExePath);
  CloseHandle(snapshot);
  return path;
}

}  // namespace inspector
