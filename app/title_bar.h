#pragma once
// The title bar buttons of MainWindow and its options panel.

void bind_title_bar_handlers();

void options_click_handler();          // 选项
void minimise_click_handler();         // 最小化
void close_click_handler();            // 关闭
void check_for_update_click_handler(); // 检查更新
void options_back_click_handler();     // 选项返回
