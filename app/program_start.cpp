#include "app/program_start.h"

#include "app/dialogs.h"
#include "controls/MainWindow.h"
#include "generator/globals.h"
#include "app/main_window.h"
#include "app/title_bar.h"
#include "export/list_export.h"
#include "generator/generator_page.h"
#include "inspector/inspector_page.h"
#include "login/login_window.h"
#include "login/result_boxes.h"
#include "login/settings.h"
#include "platform/files.h"
#include "platform/text.h"
#include "toolkit/toolkit.h"

void bind_all_handlers() {
  bind_main_window_handlers();
  bind_generator_handlers();
  bind_export_handlers();
  bind_inspector_handlers();
  bind_title_bar_handlers();
  bind_dialog_handlers();
  bind_login_window_handlers();
  bind_result_box_handlers();
}

void program_start() {
  current_card_number.clear();
  current_card_password.clear();
  duplicate_counter = 0;
  // A run killed during a save leaves a hidden temporary beside the file it was
  // writing, a full copy of card codes among them; the next start clears them away.
  platform::sweep_stale_temporary_files(platform::run_directory());
  platform::sweep_stale_temporary_files(platform::run_directory() + platform::gbk("/Revozar"));
  remove_export_leftovers();
  // A missing or broken settings file leaves no accounts, so every login is rejected.
  login::load_settings_at_start();

  toolkit::set_program_icon(controls::MainWindow::图片框9);
  toolkit::load_window("MainWindow", toolkit::Load::Modeless);
  toolkit::run_message_loop();
  toolkit::exit_program(0);
}
