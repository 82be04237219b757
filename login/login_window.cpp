#include "login/login_window.h"

#include "controls/LoginWindow.h"
#include "login/account_check.h"
#include "login/settings.h"
#include "login/web_address.h"
#include "platform/files.h"
#include "platform/text.h"
#include "toolkit/toolkit.h"

using platform::gbk;
using toolkit::ControlRef;

namespace {

const ControlRef kLoginWindow{controls::LoginWindow::window};
const ControlRef kUserName{controls::LoginWindow::用户名};
const ControlRef kPassword{controls::LoginWindow::密码};
const ControlRef kLoginButton{controls::LoginWindow::超级按钮1};
const ControlRef kJoinButton{controls::LoginWindow::加入我们};
const ControlRef kCloseButton{controls::LoginWindow::关闭};

platform::Text data_folder() { return platform::run_directory() + gbk("/Revozar"); }
platform::Text login_marker_path() { return platform::run_directory() + gbk("/Revozar/验证成功"); }

}  // namespace

platform::Text user_name_file_path() { return platform::run_directory() + gbk("/Revozar/用户名.ini"); }

void login_window_creation_handler() {
  if (!platform::file_exists(login_marker_path())) return;
  // MainWindow is open beneath us, so this load returns at once. The toolkit carries
  // out a destruction asked for here right after this handler, before the window is
  // shown, so a remembered login never takes input.
  toolkit::load_window("MainWindow", toolkit::Load::Modal);
  toolkit::destroy_window("LoginWindow");
}

void login_button_click_handler() {
  // The typed texts are read straight into the check and kept nowhere else.
  if (!login::check_login(login::login_settings(), toolkit::text(kUserName), toolkit::text(kPassword))) {
    toolkit::load_window("LoginFailedBox", toolkit::Load::Modal);
    return;
  }
  // A failed step neither stops the login nor is reported: the next start then
  // simply asks again, or greets without a name. Each write replaces its file whole
  // or leaves it as it was.
  platform::make_directory(data_folder());
  platform::write_file(login_marker_path(), std::string());
  platform::write_file(user_name_file_path(), toolkit::text(kUserName));
  toolkit::load_window("LoginSucceededBox", toolkit::Load::Modal);
  toolkit::destroy_window("LoginWindow");
}

void join_button_click_handler() {
  const platform::Text& address = login::login_settings().web_address;
  // The browser opener would also hand file: and other schemes to their programs.
  if (!login::is_web_address_allowed(address)) return;
  toolkit::open_web_address(address);
}

void login_close_click_handler() { toolkit::exit_program(0); }

void bind_login_window_handlers() {
  toolkit::bind(kLoginWindow, toolkit::Event::Created, login_window_creation_handler);
  toolkit::bind(kLoginButton, toolkit::Event::Clicked, login_button_click_handler);
  toolkit::bind(kJoinButton, toolkit::Event::Clicked, join_button_click_handler);
  toolkit::bind(kCloseButton, toolkit::Event::Clicked, login_close_click_handler);
}
