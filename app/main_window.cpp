#include "app/main_window.h"

#include "controls/MainWindow.h"
#include "login/login_window.h"
#include "platform/files.h"
#include "platform/text.h"
#include "toolkit/toolkit.h"

using platform::gbk;
using toolkit::ControlRef;

namespace {

const ControlRef kMainWindow{controls::MainWindow::window};
const ControlRef kTabs{controls::MainWindow::选择夹1};
const ControlRef kUserLink{controls::MainWindow::用户};
const ControlRef kGeneratorLink{controls::MainWindow::卡密生成器};
const ControlRef kProcessLink{controls::MainWindow::进程详细};
const ControlRef kWelcome{controls::MainWindow::用户名字};

constexpr int kChosenLinkWidth = 150;
constexpr int kOtherLinkWidth = 128;

// Sets all three widths on every call, so nothing has to remember which link was wide before. The
// process link, for example, becomes 150 wide, the other two 128, and page 2 opens.
void choose_link(const ControlRef& chosen, const ControlRef& other1, const ControlRef& other2, int page) {
  toolkit::set_width(chosen, kChosenLinkWidth);
  toolkit::set_width(other1, kOtherLinkWidth);
  toolkit::set_width(other2, kOtherLinkWidth);
  toolkit::set_current_page(kTabs, page);
}

}  // namespace

void main_window_creation_handler() {
  // The whole login happens inside this load; the page timers already tick meanwhile.
  toolkit::load_window("LoginWindow", toolkit::Load::Modal);
  toolkit::set_height(kTabs, 570);
  toolkit::set_width(kUserLink, kChosenLinkWidth);
  std::optional<std::string> bytes =
      platform::read_file(user_name_file_path());
  platform::Text user_name = platform::text_from_bytes(bytes.value_or(std::string()));
  toolkit::set_text(kWelcome, gbk("欢迎用户：") + user_name);
}

void user_link_handler() { choose_link(kUserLink, kGeneratorLink, kProcessLink, 0); }
void generator_link_handler() { choose_link(kGeneratorLink, kUserLink, kProcessLink, 1); }
void process_link_handler() { choose_link(kProcessLink, kUserLink, kGeneratorLink, 2); }

void bind_main_window_handlers() {
  toolkit::bind(kMainWindow, toolkit::Event::Created, main_window_creation_handler);
  toolkit::bind(kUserLink, toolkit::Event::LeftButtonPressed, user_link_handler);
  toolkit::bind(kGeneratorLink, toolkit::Event::LeftButtonPressed, generator_link_handler);
  toolkit::bind(kProcessLink, toolkit::Event::LeftButtonPressed, process_link_handler);
}
