// One press of the login button hashes the typed password once at the accounts'
// iteration count; this is what the user waits for, so it should stay well under a
// third of a second.
#include <benchmark/benchmark.h>

#include "login/account_check.h"
#include "login/settings.h"

namespace {

void BM_LoginCheckAtDefaultIterations(benchmark::State& state) {
  login::LoginSettings settings;
  settings.accounts = {*login::make_account("alice", "1234567"),
                       *login::make_account("bob", "654321"),
                       *login::make_account("carol", "123456789012")};
  for (auto _ : state) benchmark::DoNotOptimize(login::check_login(settings, "carol", "123456789012"));
}
BENCHMARK(BM_LoginCheckAtDefaultIterations)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
