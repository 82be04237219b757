#pragma once
// The handful of Windows base types that the snapshot and window stand-ins keep in
// their signatures, so the inspector's code reads as calls of the functions it
// names. Declared here by us, at the widths the 32-bit system gives them.

#include <cstdint>

namespace platform {

using BOOL = int;
using BYTE = uint8_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG_PTR = uintptr_t;
using CHAR = char;
using HANDLE = void*;
using HMODULE = void*;

inline constexpr int MAX_PATH = 260;

}  // namespace platform
