#pragma once
// LoginFailedBox and LoginSucceededBox: one back button each, which leaves the box for
// the window beneath it.

void bind_result_box_handlers();

void failed_box_creation_handler();
void failed_box_back_click_handler();
void succeeded_box_back_click_handler();
