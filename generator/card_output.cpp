#include "generator/card_output.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "controls/MainWindow.h"
#include "export/list_export.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "toolkit/list_view.h"
#include "toolkit/toolkit.h"

using platform::gbk;
using platform::Text;
using toolkit::ControlRef;

namespace {

const ControlRef kCardList{controls::MainWindow::超级列表框1};
const ControlRef kOutputBox{controls::MainWindow::输出框};
const ControlRef kSaveToFolder{controls::MainWindow::保存到目录};
const ControlRef kExportXls{controls::MainWindow::导出XLS};

enum class OutputMode { OutputBoxOnly, Workbook, CardTextFile };

// Any answer other than yes counts as no.
bool user_says_yes(const Text& text) {
  return toolkit::message_box(text, gbk("Zorvo DivoZar 出品"), toolkit::kYesNoQuestionBox) ==
         toolkit::kAnswerYes;
}

// The workbook checkbox matters only while saving to the folder is on; ticked alone, it still
// gives OutputBoxOnly.
OutputMode chosen_mode() {
  if (toolkit::check_state(kSaveToFolder) != 1) return OutputMode::OutputBoxOnly;
  return toolkit::check_state(kExportXls) == 1 ? OutputMode::Workbook : OutputMode::CardTextFile;
}

Text mode_confirmation(OutputMode mode) {
  switch (mode) {
    case OutputMode::OutputBoxOnly: return gbk("说明：\r\n当前模式：不保存到目录\r\n是否确定？");
    case OutputMode::Workbook: return gbk("说明：\r\n当前模式：自动保存到目录 + XLS导出\r\n是否确定？");
    case OutputMode::CardTextFile: break;
  }
  return gbk("说明：\r\n当前模式：自动保存到目录\r\n是否确定？");
}

// Every row's text, built whole first: the box then takes one insertion however long
// the list is, instead of relaying itself out once per row.
Text card_list_as_text() {
  // The labels are converted once here instead of once per row.
  const Text number_label = gbk(" 卡号：");
  const Text password_label = gbk("\r\n 卡密：");
  const Text row_end = "\r\n\r\n";
  const int32_t rows = toolkit::row_count(kCardList);
  Text out;
  for (int32_t r = 0; r < rows; ++r) {
    out += number_label;
    out += toolkit::cell_text(kCardList, r, 0);
    out += password_label;
    out += toolkit::cell_text(kCardList, r, 1);
    out += row_end;
  }
  return out;
}

}  // namespace

void write_to_output_click_handler() {
  if (!user_says_yes(gbk("说明：\r\n生成前请自行查看是否将上一次的清空了\r\n出现重复导出情况概不负责\r\n"
                         "这不算一种Bug，您是否已经清空了呢？")))
    return;
  // Kept in a constant so that a checkbox changed while the question is open cannot make the saved
  // form differ from the confirmed one.
  const OutputMode mode = chosen_mode();
  if (!user_says_yes(mode_confirmation(mode))) return;

  const Text rows_text = card_list_as_text();
  // Appending keeps what the box already holds, which is why the first question asks whether it
  // was cleared. An empty list leaves the box untouched.
  if (!rows_text.empty()) toolkit::append_text(kOutputBox, rows_text);

  switch (mode) {
    case OutputMode::OutputBoxOnly:
      return;
    case OutputMode::Workbook: {
      const Text run_directory = platform::run_directory();
      const Text path = run_directory + "\\" + platform::current_time_text() + ".xls";
      // The export reports success, but nothing here would tell the user.
      export_list_to_workbook(kCardList, std::nullopt, path, std::nullopt, std::nullopt);
      return;
    }
    case OutputMode::CardTextFile: {
      const Text run_directory = platform::run_directory();
      const Text path = run_directory + gbk("/卡号密生成时间") + platform::current_time_text() + ".txt";
      // Takes the box's text, not rows_text, so anything left from earlier runs is saved too; the
      // workbook case exports the list alone.
      platform::write_file(path, toolkit::text(kOutputBox));
      return;
    }
  }
}
