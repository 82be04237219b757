#include "login/result_boxes.h"

#include "controls/LoginFailedBox.h"
#include "controls/LoginSucceededBox.h"
#include "toolkit/toolkit.h"

using toolkit::ControlRef;

namespace {
const ControlRef kFailedBox{controls::LoginFailedBox::window};
const ControlRef kFailedBack{controls::LoginFailedBox::返回};
const ControlRef kSucceededBack{controls::LoginSucceededBox::返回};
}  // namespace

void failed_box_creation_handler() {}

// Both windows loaded here are open beneath the box, so each load returns at once;
// destroying the box is what lets the login handler go on.
void failed_box_back_click_handler() {
  toolkit::load_window("LoginWindow", toolkit::Load::Modal);
  toolkit::destroy_window("LoginFailedBox");
}

void succeeded_box_back_click_handler() {
  toolkit::load_window("MainWindow", toolkit::Load::Modal);
  toolkit::destroy_window("LoginSucceededBox");
}

void bind_result_box_handlers() {
  toolkit::bind(kFailedBox, toolkit::Event::Created, failed_box_creation_handler);
  toolkit::bind(kFailedBack, toolkit::Event::Clicked, failed_box_back_click_handler);
  toolkit::bind(kSucceededBack, toolkit::Event::Clicked, succeeded_box_back_click_handler);
}
