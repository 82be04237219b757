// The card list must take a million generated pairs in well under a second, with
// the duplicate check before each insert staying as fast at a million rows as at a
// thousand, and hold them in little memory per row.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "toolkit/list_view_widget.h"

namespace {

using platform::Text;
using toolkit::ListModel;
using toolkit::ListViewWidget;

constexpr int kMillion = 1000000;

size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;  // small chunks plus the mmapped big vectors
}

// Distinct 9-digit card numbers in a scattered order and 12-character hexadecimal
// passwords, made once so that the benchmarks time the list, not the formatting.
struct CardTexts {
  std::vector<Text> numbers, passwords;
  explicit CardTexts(int n) {
    numbers.reserve(n);
    passwords.reserve(n);
    char buf[32];
    for (int i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "%09u", static_cast<unsigned>((i * 2654435761ull) % 1000000000ull));
      numbers.emplace_back(buf);
      std::snprintf(buf, sizeof buf, "%012llX", (i * 0x9E3779B97F4Aull) & 0xFFFFFFFFFFFFull);
      passwords.emplace_back(buf);
    }
  }
};

const CardTexts& card_texts() {
  static const CardTexts texts(kMillion + 1);  // the last one is never listed
  return texts;
}

std::unique_ptr<ListViewWidget> make_list(bool shown) {
  auto view = std::make_unique<ListViewWidget>(
      std::vector<std::pair<Text, int>>{{platform::gbk("卡号"), 175}, {platform::gbk("密码"), 175}}, nullptr);
  view->resize(352, 250);
  if (shown) view->show();
  QApplication::processEvents();
  return view;
}

// The way the generator inserts a pair: duplicate check, append, two cell writes.
void fill(ListModel& m, int rows) {
  const CardTexts& t = card_texts();
  for (int i = 0; i < rows; ++i) {
    if (m.find_row(t.numbers[i], 0, true, 0) != -1) std::abort();
    m.append_row();
    const int32_t row = m.row_count() - 1;
    m.set_cell_text(row, 0, t.numbers[i]);
    m.set_cell_text(row, 1, t.passwords[i]);
  }
}

// Arg: 0 the view is attached but hidden, 1 it is shown. Timed: the million inserts
// inside one handler, and then the event-loop pass that hands them to the view.
void BM_FillMillionRows(benchmark::State& state) {
  const bool shown = state.range(0) != 0;
  card_texts();
  double list_bytes = 0, view_bytes = 0, fill_seconds = 0, publish_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto view = make_list(shown);
    const size_t before = heap_in_use();
    state.ResumeTiming();

    auto t0 = std::chrono::steady_clock::now();
    fill(view->model(), kMillion);
    auto t1 = std::chrono::steady_clock::now();
    const size_t filled = heap_in_use();
    // One pass announces the rows; the view lays them out on a later pass.
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    auto t2 = std::chrono::steady_clock::now();

    state.PauseTiming();
    list_bytes = static_cast<double>(filled) - static_cast<double>(before);
    view_bytes = static_cast<double>(heap_in_use()) - static_cast<double>(filled);
    fill_seconds += std::chrono::duration<double>(t1 - t0).count();
    publish_seconds += std::chrono::duration<double>(t2 - t1).count();
    if (view->model().rowCount() != kMillion) state.SkipWithError("view was not told of every row");
    view.reset();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["fill_ms"] = 1000 * fill_seconds / n;
  state.counters["to_view_ms"] = 1000 * publish_seconds / n;
  state.counters["list_B_per_row"] = list_bytes / kMillion;
  state.counters["view_B_per_row"] = view_bytes / kMillion;
}
BENCHMARK(BM_FillMillionRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Arg: rows listed. The generator's lookup of a card number it has just built: one
// already listed, and one that is new. The probe texts are read in order, so they
// stay as cheap to reach as the generator's freshly built text; the slots and cells
// they lead to are spread over the whole list, as random card numbers are.
void find_row_bench(benchmark::State& state, bool listed) {
  const int rows = static_cast<int>(state.range(0));
  auto view = make_list(false);
  fill(view->model(), rows);
  const CardTexts& t = card_texts();
  constexpr int kProbes = 1 << 16;
  std::vector<Text> probes;
  for (int k = 0; k < kProbes; ++k) probes.push_back(listed ? t.numbers[(k * 7919ll) % rows] : "X" + std::to_string(k));
  const ListModel& m = view->model();
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.find_row(probes[k], 0, true, 0));
    k = (k + 1) % kProbes;
  }
}
void BM_FindRowListed(benchmark::State& state) { find_row_bench(state, true); }
void BM_FindRowNew(benchmark::State& state) { find_row_bench(state, false); }
BENCHMARK(BM_FindRowListed)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(kMillion);
BENCHMARK(BM_FindRowNew)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(kMillion);

// For scale: a prefix search, which walks the rows, for a text no row begins with.
void BM_FindRowByWalking(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  auto view = make_list(false);
  fill(view->model(), rows);
  const ListModel& m = view->model();
  for (auto _ : state) benchmark::DoNotOptimize(m.find_row("X", 0, false, 0));
}
BENCHMARK(BM_FindRowByWalking)->Arg(1000)->Arg(kMillion)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Widgets need an application; the offscreen platform needs no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
