#include "app/program_start.h"

#include "app/globals.h"
#include "app/main_window.h"
#include "export/list_export.h"
#include "generator/generator_page.h"
#include "toolkit/toolkit.h"

void bind_all_handlers() {
  bind_main_window_handlers();
  bind_generator_handlers();
  bind_export_handlers();
}

void program_start() {
  current_card_number.clear();
  current_card_password.clear();
  duplicate_counter = 0;

  toolkit::load_window("MainWindow", toolkit::Load::Modeless);
  toolkit::run_message_loop();
  toolkit::exit_program(0);
}
