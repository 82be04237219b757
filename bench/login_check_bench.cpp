// One press of the login button hashes the typed password once at the accounts'
// iteration count; this is what the user waits for, so it should stay well under a
// third of a second. An unknown user name must take as long as a wrong password, or
// the wait tells which user names exist.
#include <benchmark/benchmark.h>

#include "login/account_check.h"
#include "login/settings.h"

namespace {

const login::LoginSettings& installed_settings() {
  static const login::LoginSettings settings = [] {
    login::LoginSettings s;
    s.accounts = {*login::make_account("alice", "1234567"), *login::make_account("bob", "654321"),
                  *login::make_account("carol", "123456789012")};
    return s;
  }();
  return settings;
}

void BM_LoginCheckAtDefaultIterations(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(login::check_login(installed_settings(), "carol", "123456789012"));
}
BENCHMARK(BM_LoginCheckAtDefaultIterations)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoginCheckWrongPassword(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(login::check_login(installed_settings(), "carol", "000000000000"));
}
BENCHMARK(BM_LoginCheckWrongPassword)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoginCheckUnknownUserName(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(login::check_login(installed_settings(), "mallory", "000000000000"));
}
BENCHMARK(BM_LoginCheckUnknownUserName)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
