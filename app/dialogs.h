#pragma once
// UpdateNoticeDialog and CloseConfirmDialog.

void bind_dialog_handlers();

void notice_back_click_handler();  // 返回 of UpdateNoticeDialog
void clock_tick_handler();         // 时钟1 of CloseConfirmDialog
void yes_click_handler();          // 是
void no_click_handler();           // 否
