#include "app/dialogs.h"

#include "controls/CloseConfirmDialog.h"
#include "controls/UpdateNoticeDialog.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "toolkit/toolkit.h"

using platform::gbk;
using toolkit::ControlRef;

namespace {
const ControlRef kNoticeBack{controls::UpdateNoticeDialog::返回};
const ControlRef kClock{controls::CloseConfirmDialog::时钟1};
const ControlRef kClockLabel{controls::CloseConfirmDialog::当前时间};
const ControlRef kYes{controls::CloseConfirmDialog::是};
const ControlRef kNo{controls::CloseConfirmDialog::否};
}  // namespace

// MainWindow is open beneath each dialog, so loading it returns at once; destroying
// the dialog is what lets the waiting title bar handler return.
void notice_back_click_handler() {
  toolkit::load_window("MainWindow", toolkit::Load::Modal);
  toolkit::destroy_window("UpdateNoticeDialog");
}

void clock_tick_handler() {
  toolkit::set_text(kClockLabel, gbk("当前时间：") + platform::current_time_text());
}

void yes_click_handler() { toolkit::exit_program(0); }

void no_click_handler() {
  toolkit::load_window("MainWindow", toolkit::Load::Modal);
  toolkit::destroy_window("CloseConfirmDialog");
}

void bind_dialog_handlers() {
  toolkit::bind(kNoticeBack, toolkit::Event::Clicked, notice_back_click_handler);
  toolkit::bind(kClock, toolkit::Event::Tick, clock_tick_handler);
  toolkit::bind(kYes, toolkit::Event::Clicked, yes_click_handler);
  toolkit::bind(kNo, toolkit::Event::Clicked, no_click_handler);
}
