#pragma once
// LoginWindow: the remembered-login skip, the login itself, the join button and the
// close button.

#include "platform/text.h"

// The file in which a completed login leaves the user name it was made with.
platform::Text user_name_file_path();

void bind_login_window_handlers();

void login_window_creation_handler();
void login_button_click_handler();   // 超级按钮1
void join_button_click_handler();    // 加入我们
void login_close_click_handler();    // 关闭
