#include "inspector/inspector_page.h"

#include "controls/MainWindow.h"
#include "inspector/process_lookup.h"
#include "inspector/window_lookup.h"
#include "platform/text.h"
#include "platform/x11_windows.h"
#include "toolkit/toolkit.h"

using platform::gbk;
using platform::Text;
using toolkit::ControlRef;

namespace {

const ControlRef kProcessName{controls::MainWindow::进程名字};
const ControlRef kProcessId{controls::MainWindow::进程ID};
const ControlRef kWindowHandle{controls::MainWindow::进程句柄};
const ControlRef kWindowTitle{controls::MainWindow::窗口标题};
const ControlRef kNewTitle{controls::MainWindow::修改标题ing};
const ControlRef kApplyTitle{controls::MainWindow::确认修改};
const ControlRef kProcessIdTimer{controls::MainWindow::进程ID获取};
const ControlRef kWindowHandleTimer{controls::MainWindow::进程句柄获取};
const ControlRef kWindowTitleTimer{controls::MainWindow::窗口标题获取};

// Converted once, on first use, and then shared by the three ticks.
const Text& waiting_text() {
  static const Text text = gbk("等待获取ing");
  return text;
}

}  // namespace

void process_id_tick_handler() {
  const Text name = toolkit::text(kProcessName);
  // Only a text of length 0 is empty: a name of blanks is looked up like any other.
  if (name.empty()) {
    toolkit::set_text(kProcessId, waiting_text());
    return;
  }
  // A name that matches no process shows as 0, the lookup's value for not found.
  toolkit::set_text(kProcessId, platform::int_to_text(inspector::find_process_id(name)));
}

void window_handle_tick_handler() {
  const Text name = toolkit::text(kProcessName);
  if (name.empty()) {
    toolkit::set_text(kWindowHandle, waiting_text());
    return;
  }
  // The empty class name and title switch those filters off, so the first visible window of any
  // process with this name is taken. The box shows -1 when there is none.
  toolkit::set_text(kWindowHandle, platform::int_to_text(inspector::find_process_window(name, Text(), Text())));
}

// After the name changes, the title can still be that of the earlier process's window until the
// next handle tick.
void window_title_tick_handler() {
  const Text name = toolkit::text(kProcessName);
  if (name.empty()) {
    toolkit::set_text(kWindowTitle, waiting_text());
    return;
  }
  // The handle tick's last result, or the placeholder (0) before it has run.
  const platform::HWND handle = platform::text_to_int(toolkit::text(kWindowHandle));
  toolkit::set_text(kWindowTitle, platform::window_title(handle));
}

void apply_title_click_handler() {
  // Read at the moment of the click, so the call acts on the number then in the box, which a later
  // tick may replace.
  const platform::HWND handle = platform::text_to_int(toolkit::text(kWindowHandle));
  const Text new_title = toolkit::text(kNewTitle);
  const platform::BOOL result = platform::SetWindowTextA(handle, new_title.c_str());
  // Only exactly 1 counts as success.
  toolkit::message_box(result == 1 ? gbk("真") : gbk("假"), std::nullopt, toolkit::kPlainBox);
}

void bind_inspector_handlers() {
  toolkit::bind(kProcessIdTimer, toolkit::Event::Tick, process_id_tick_handler);
  toolkit::bind(kWindowHandleTimer, toolkit::Event::Tick, window_handle_tick_handler);
  toolkit::bind(kWindowTitleTimer, toolkit::Event::Tick, window_title_tick_handler);
  toolkit::bind(kApplyTitle, toolkit::Event::Clicked, apply_title_click_handler);
}
