#pragma once
// Window functions in the shape of the Windows ones, served from the X server named
// by $DISPLAY through xcb.
//
// - A window handle is the X window id taken as a 32-bit signed integer.
// - The top-level windows are the client windows: those in the window manager's
//   _NET_CLIENT_LIST, or the root's children where no window manager keeps one.
// - Visible means viewable, or managed by a window manager that has unmapped it
//   (WM_STATE Normal or Iconic: minimised, or on another desktop). A window that
//   was never managed or has been withdrawn is hidden when it is not viewable.
// - The title is _NET_WM_NAME (UTF8_STRING), else WM_NAME by its type (STRING as
//   Latin-1, UTF8_STRING, COMPOUND_TEXT through the X library's conversion), in GBK
//   and cut to 254 bytes; the class name is the class part of WM_CLASS.
// - The owning process is _NET_WM_PID, else the process id that the server's
//   X-Resource extension knows for a local client, else 0.
//
// The connection opens on first use and again after it has broken (the server went
// away) or $DISPLAY has changed. Without a reachable server every enumeration is
// empty and every call fails quietly.
//
// EnumWindows fetches what the callback may ask about every window in one batch of
// pipelined requests; the calls made from inside the callback are answered from that
// batch, which lives only until EnumWindows returns.

#include <cstdint>

#include "platform/text.h"
#include "platform/win_types.h"

namespace platform {

using HWND = int32_t;
using LPARAM = intptr_t;
using WNDENUMPROC = BOOL (*)(HWND hwnd, LPARAM lParam);

// Calls lpEnumFunc once per top-level window until it returns zero. Nonzero when
// the walk was not stopped by the callback.
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);

BOOL IsWindowVisible(HWND hWnd);

// Write at most nMaxCount - 1 bytes and a terminating zero (never half of a
// double-byte character) and return the bytes written; an unknown window gives the
// empty text and 0.
int GetWindowTextA(HWND hWnd, char* lpString, int nMaxCount);
int GetClassNameA(HWND hWnd, char* lpClassName, int nMaxCount);

// Stores the owning process id (0 when the window names none) and returns it as the
// thread id too: a Linux process's main thread carries the process's id, and X tells
// nothing about threads.
DWORD GetWindowThreadProcessId(HWND hWnd, int32_t* lpdwProcessId);

// Gives the window a new title (GBK, zero-terminated): _NET_WM_NAME as UTF8_STRING,
// and WM_NAME as STRING when Latin-1 holds the title, else as COMPOUND_TEXT. 1 when
// the window took it, 0 when the handle names no window or no server is reachable.
BOOL SetWindowTextA(HWND hWnd, const char* lpString);

// The title by handle; the empty text for a handle that names no window.
Text window_title(HWND hWnd);

}  // namespace platform
