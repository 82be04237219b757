#pragma once
// Process snapshots in the shape of the Windows tool-help functions, served from
// Linux /proc. A snapshot is read whole when it is created, so a walk sees the
// processes of that moment however long it takes; a process that ends while the
// snapshot is being read is simply not in it.
//
// An entry's executable name is the kernel's name for the process, the one that
// ps, top and pgrep show, whoever asks: the kernel cuts it at 15 bytes, and such a
// name is completed from the command line's first argument, else from the
// executable's file name, where that begins with the cut name.
//
// Texts in the records are in the system code page (GBK), zero-terminated.

#include <optional>
#include <string>

#include "platform/win_types.h"

namespace platform {

inline constexpr DWORD TH32CS_SNAPHEAPLIST = 0x1;
inline constexpr DWORD TH32CS_SNAPPROCESS = 0x2;
inline constexpr DWORD TH32CS_SNAPTHREAD = 0x4;
inline constexpr DWORD TH32CS_SNAPMODULE = 0x8;
inline constexpr DWORD TH32CS_SNAPALL = 0xF;
// This layer's own: process entries that carry ids and names only (parent id and
// thread count 0), read from the kernel's shortest file per process. For callers
// that look processes up by name, every few milliseconds.
inline constexpr DWORD TH32CS_NAMES_ONLY = 0x100;

inline constexpr int MAX_MODULE_NAME32 = 255;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

struct PROCESSENTRY32 {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  CHAR szExeFile[MAX_PATH];  // file name of the executable
};

struct MODULEENTRY32 {
  DWORD dwSize;
  DWORD th32ModuleID;
  DWORD th32ProcessID;
  DWORD GlblcntUsage;
  DWORD ProccntUsage;
  BYTE* modBaseAddr;
  DWORD modBaseSize;
  HMODULE hModule;
  CHAR szModule[MAX_MODULE_NAME32 + 1];  // file name of the module
  CHAR szExePath[MAX_PATH];              // full path of the module
};

// flags: any of the TH32CS_ bits. With TH32CS_SNAPPROCESS every process is read;
// with TH32CS_SNAPMODULE the modules of `th32ProcessID` (0: the calling process),
// which here is its executable alone. Threads and heap lists are accepted but not
// served. Returns INVALID_HANDLE_VALUE when /proc cannot be read, or when modules
// alone are asked for a process that does not exist or whose executable cannot be
// read.
HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);

// Nonzero with the entry written into *lppe; zero when there is none, when the
// handle is no snapshot, or when lppe->dwSize is smaller than the record.
BOOL Process32First(HANDLE hSnapshot, PROCESSENTRY32* lppe);
BOOL Process32Next(HANDLE hSnapshot, PROCESSENTRY32* lppe);
BOOL Module32First(HANDLE hSnapshot, MODULEENTRY32* lpme);

// Releases a snapshot; zero for a handle that names none.
BOOL CloseHandle(HANDLE hObject);

// Test hooks: read processes from another directory laid out like /proc (nothing:
// the real /proc), and make the next CreateToolhelp32Snapshot fail.
void set_proc_root_for_tests(std::optional<std::string> root);
void refuse_next_snapshot_for_tests();

}  // namespace platform
