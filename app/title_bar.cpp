#include "app/title_bar.h"

#include "controls/MainWindow.h"
#include "toolkit/toolkit.h"

using toolkit::ControlRef;

namespace {
const ControlRef kOptionsButton{controls::MainWindow::选项};
const ControlRef kMinimiseButton{controls::MainWindow::最小化};
const ControlRef kCloseButton{controls::MainWindow::关闭};
const ControlRef kOptionsPanel{controls::MainWindow::选项框};
const ControlRef kCheckForUpdate{controls::MainWindow::检查更新};
const ControlRef kOptionsBack{controls::MainWindow::选项返回};
}  // namespace

void options_click_handler() { toolkit::set_visible(kOptionsPanel, true); }
void options_back_click_handler() { toolkit::set_visible(kOptionsPanel, false); }

void minimise_click_handler() { toolkit::set_window_state("MainWindow", toolkit::WindowState::Minimised); }

// Whether the program ends is decided in the dialog; when it does not, we simply
// come back here once the dialog is gone.
void close_click_handler() { toolkit::load_window("CloseConfirmDialog", toolkit::Load::Modal); }

// Loads the notice and does nothing else; notice_back_click_handler destroys that dialog, and only
// then does this call return.
void check_for_update_click_handler() { toolkit::load_window("UpdateNoticeDialog", toolkit::Load::Modal); }

void bind_title_bar_handlers() {
  toolkit::bind(kOptionsButton, toolkit::Event::Clicked, options_click_handler);
  toolkit::bind(kMinimiseButton, toolkit::Event::Clicked, minimise_click_handler);
  toolkit::bind(kCloseButton, toolkit::Event::Clicked, close_click_handler);
  toolkit::bind(kCheckForUpdate, toolkit::Event::Clicked, check_for_update_click_handler);
  toolkit::bind(kOptionsBack, toolkit::Event::Clicked, options_back_click_handler);
}
