#pragma once
// Page 2 of MainWindow: three timers keep the id, the window handle and the window
// title of a process, named by its executable, on show; 确认修改 retitles that window.
// The page holds nothing of its own: the handle passes from one handler to the next
// only as the decimal text of 进程句柄.

void bind_inspector_handlers();

void process_id_tick_handler();      // 进程ID获取
void window_handle_tick_handler();   // 进程句柄获取
void window_title_tick_handler();    // 窗口标题获取
void apply_title_click_handler();    // 确认修改
