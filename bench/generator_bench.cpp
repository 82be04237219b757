// The generator on the real main window: batches into the card list (100,000 digit
// pairs well under half a second, a million within twelve times that), a hexadecimal
// batch, 100,000 and 1,000,000 rows written into the output box at once (the first
// under 0.4 s, the second within twelve times that, the process under 500 MB resident
// while it holds the million pairs and their text), the same million also saved as a
// card text file, a keystroke at the end of a box of a million rows, and the export of
// a full sheet of 65,535 rows (under a second).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "controls/MainWindow.h"
#include "app/program_start.h"
#include "export/list_export.h"
#include "generator/card_batch.h"
#include "generator/card_codes.h"
#include "generator/card_output.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/text.h"
#include "toolkit/app_setup.h"
#include "toolkit/list_view.h"
#include "toolkit/testing.h"

namespace {

using platform::gbk;
using toolkit::ControlRef;

const ControlRef kCardList{controls::MainWindow::超级列表框1};
const ControlRef kOutputBox{controls::MainWindow::输出框};

void set_page(const char* number_length, const char* password_length, int batch, bool with_letters) {
  toolkit::set_text(controls::MainWindow::卡号长度, gbk(number_length));
  toolkit::set_text(controls::MainWindow::卡密长度, gbk(password_length));
  toolkit::set_text(controls::MainWindow::生成数量, platform::int_to_text(batch));
  toolkit::set_check_state(controls::MainWindow::是否加入英文, with_letters ? 1 : 0);
}

void clear_page() {
  clear_list_click_handler();
  QApplication::processEvents();
}

void batch_bench(benchmark::State& state, bool with_letters) {
  const int batch = static_cast<int>(state.range(0));
  set_page("9", "12", batch, with_letters);
  for (auto _ : state) {
    state.PauseTiming();
    clear_page();
    state.ResumeTiming();
    batch_generate_click_handler();
  }
  state.counters["rows"] = toolkit::row_count(kCardList);
  state.SetItemsProcessed(state.iterations() * batch);
  clear_page();
}
void BM_DigitBatch(benchmark::State& state) { batch_bench(state, false); }
void BM_HexBatch(benchmark::State& state) { batch_bench(state, true); }
BENCHMARK(BM_DigitBatch)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexBatch)->Arg(100000)->Unit(benchmark::kMillisecond);

// The draws of a digits-only batch and nothing else: per pair two codes of 27 digit
// pieces, each two digits and a draw between them (162 draws). Once from the
// standard library's Mersenne Twister, the yardstick the batch is held to, and
// once from the program's own random source, so that both stand side by side in
// one run.
template <typename Draw>
void digit_pair_draws(benchmark::State& state, Draw draw) {
  const int pairs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    uint32_t sink = 0;
    for (int pair = 0; pair < pairs; ++pair) {
      for (int piece = 0; piece < 2 * kDigitCodeMaxLength; ++piece) {
        const int32_t first = draw(0, 9);
        const int32_t second = draw(0, 9);
        sink += static_cast<uint32_t>(draw(first, second));
      }
    }
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * pairs);
}
void BM_DigitPairDrawsMt19937(benchmark::State& state) {
  std::mt19937 engine{std::random_device{}()};
  digit_pair_draws(state, [&engine](int32_t first, int32_t second) {
    return std::uniform_int_distribution<int32_t>(std::min(first, second), std::max(first, second))(engine);
  });
}
void BM_DigitPairDrawsRandomSource(benchmark::State& state) {
  platform::seed_random();
  digit_pair_draws(state, platform::random_between);
}
BENCHMARK(BM_DigitPairDrawsMt19937)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DigitPairDrawsRandomSource)->Arg(100000)->Unit(benchmark::kMillisecond);

void fill_cards(int rows) {
  clear_page();
  set_page("9", "12", rows, false);
  batch_generate_click_handler();
}

// Resident memory of this process in MB: now ("VmRSS") or at its peak ("VmHWM").
double resident_mb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size() + 1)) / 1024.0;
  return 0;
}

// Starts the peak of resident memory afresh from what the process holds now.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

void write_bench(benchmark::State& state, bool text_file) {
  reset_peak_resident();
  fill_cards(static_cast<int>(state.range(0)));
  toolkit::set_check_state(controls::MainWindow::保存到目录, text_file ? 1 : 0);
  toolkit::set_check_state(controls::MainWindow::导出XLS, 0);
  for (auto _ : state) {
    state.PauseTiming();
    toolkit::set_text(kOutputBox, platform::Text());
    for (const auto& f : std::filesystem::directory_iterator(platform::run_directory()))
      if (f.path().extension() == ".txt") std::filesystem::remove(f.path());
    QApplication::processEvents();
    toolkit::answer_next_message_box(toolkit::kAnswerYes);
    toolkit::answer_next_message_box(toolkit::kAnswerYes);
    state.ResumeTiming();
    write_to_output_click_handler();
    QApplication::processEvents();  // the box's layout of the new text counts too
  }
  // The list still holds its pairs and the box their text.
  state.counters["resident_mb"] = resident_mb("VmRSS:");
  state.counters["peak_resident_mb"] = resident_mb("VmHWM:");
  toolkit::clear_message_boxes_asked();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  toolkit::set_text(kOutputBox, platform::Text());
  clear_page();
}
void BM_WriteToOutputBox(benchmark::State& state) { write_bench(state, false); }
void BM_WriteToTextFile(benchmark::State& state) { write_bench(state, true); }
BENCHMARK(BM_WriteToOutputBox)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteToTextFile)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A keystroke at the end of an output box that holds a million card rows: what the
// user waits for after each key, the redraw included.
void BM_KeystrokeAtEndOfOutputBox(benchmark::State& state) {
  platform::Text rows;
  for (int64_t r = 0; r < state.range(0); ++r)
    rows += gbk(" 卡号：") + std::to_string(100000000 + r) + gbk("\r\n 卡密：") + std::to_string(r) + "\r\n\r\n";
  toolkit::set_text(kOutputBox, rows);
  rows = platform::Text();
  QWidget* box = toolkit::widget(kOutputBox);
  toolkit::set_current_page(controls::MainWindow::选择夹1, 1);
  box->setFocus();
  QApplication::processEvents();
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
  QApplication::sendEvent(box, &end);
  QApplication::processEvents();
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(box, &release);
    box->repaint();
  }
  toolkit::set_text(kOutputBox, platform::Text());
}
BENCHMARK(BM_KeystrokeAtEndOfOutputBox)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_ExportFullSheet(benchmark::State& state) {
  fill_cards(static_cast<int>(state.range(0)));
  const std::string path = platform::run_directory() + "/bench.xls";
  for (auto _ : state) {
    if (!export_list_to_workbook(kCardList, std::nullopt, path, std::nullopt, std::nullopt))
      state.SkipWithError("the export failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  clear_page();
}
BENCHMARK(BM_ExportFullSheet)->Arg(65535)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  toolkit::setup_application();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // A throwaway run directory and temporary folder, with a remembered login so the
  // main window opens straight away.
  std::string base = (std::filesystem::temp_directory_path() / "zorvo-gen-bench-XXXXXX").string();
  if (!mkdtemp(base.data())) return 1;
  platform::set_run_directory_for_tests(base);
  platform::set_special_folder_for_tests(11, base);
  std::filesystem::create_directories(base + "/Revozar");
  platform::write_file(base + gbk("/Revozar/验证成功"), "");
  bind_all_handlers();
  toolkit::load_window("MainWindow", toolkit::Load::Modeless);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(base);
  return 0;
}
