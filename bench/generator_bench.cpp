// The generator on the real main window: batches into the card list (100,000 digit
// pairs well under half a second, a million within twelve times that), a hexadecimal
// batch, 100,000 rows written into the output box at once (under half a second), and
// the export of a full sheet of 65,535 rows (under a second).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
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
#include "toolkit/toolkit.h"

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

void BM_WriteToOutputBox(benchmark::State& state) {
  fill_cards(static_cast<int>(state.range(0)));
  toolkit::set_check_state(controls::MainWindow::保存到目录, 0);
  for (auto _ : state) {
    state.PauseTiming();
    toolkit::set_text(kOutputBox, platform::Text());
    QApplication::processEvents();
    toolkit::answer_next_message_box(toolkit::kAnswerYes);
    toolkit::answer_next_message_box(toolkit::kAnswerYes);
    state.ResumeTiming();
    write_to_output_click_handler();
    QApplication::processEvents();  // the box's layout of the new text counts too
  }
  toolkit::clear_message_boxes_asked();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  toolkit::set_text(kOutputBox, platform::Text());
  clear_page();
}
BENCHMARK(BM_WriteToOutputBox)->Arg(100000)->Unit(benchmark::kMillisecond);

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
