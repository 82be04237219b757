#include "generator/generator_page.h"

#include "controls/MainWindow.h"
#include "generator/card_batch.h"
#include "generator/card_output.h"
#include "toolkit/toolkit.h"

void bind_generator_handlers() {
  toolkit::bind(controls::MainWindow::批量生成, toolkit::Event::Clicked, batch_generate_click_handler);
  toolkit::bind(controls::MainWindow::清空列表, toolkit::Event::Clicked, clear_list_click_handler);
  toolkit::bind(controls::MainWindow::写到输出框, toolkit::Event::Clicked, write_to_output_click_handler);
}
