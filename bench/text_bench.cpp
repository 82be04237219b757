// GBK conversion runs once per list cell and per widget text, so it has to stay
// cheap for both pure-ASCII card codes and Chinese texts.
#include <benchmark/benchmark.h>

#include "platform/text.h"

namespace {

void BM_UTF8FromGbkAscii(benchmark::State& state) {
  const platform::Text cell = "A1B2C3D4E5F6";
  for (auto _ : state) benchmark::DoNotOptimize(platform::utf8_from_gbk(cell));
}
BENCHMARK(BM_UTF8FromGbkAscii);

void BM_UTF8FromGbkChinese(benchmark::State& state) {
  const platform::Text cell = platform::gbk("目前生成 12345 张卡");
  for (auto _ : state) benchmark::DoNotOptimize(platform::utf8_from_gbk(cell));
}
BENCHMARK(BM_UTF8FromGbkChinese);

void BM_GbkFromUTF8Chinese(benchmark::State& state) {
  const std::string cell = "卡号密生成时间";
  for (auto _ : state) benchmark::DoNotOptimize(platform::gbk_from_utf8(cell));
}
BENCHMARK(BM_GbkFromUTF8Chinese);

}  // namespace

BENCHMARK_MAIN();
