#include "platform/random.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>

namespace platform {

namespace {

uint64_t splitmix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The clocks alone may repeat (coarse clocks, two calls within one tick); the
// counter never does within a process, and the system's entropy separates processes.
uint64_t default_seed() {
  static std::atomic<uint64_t> calls{0};
  uint64_t seed = splitmix64(static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count()));
  seed = splitmix64(seed ^ static_cast<uint64_t>(
                               std::chrono::system_clock::now().time_since_epoch().count()));
  seed = splitmix64(seed ^ calls.fetch_add(1));
  try {
    std::random_device device;
    seed = splitmix64(seed ^ ((static_cast<uint64_t>(device()) << 32) | device()));
  } catch (...) {
    // No entropy source: the clocks and the counter still keep seedings apart.
  }
  return seed;
}

// The random source serves the user-interface thread alone, as every caller here
// runs on it; a lock would cost more than the draw itself in a large batch.
std::mt19937_64 engine{default_seed()};

}  // namespace

void seed_random() {
  engine.seed(default_seed());
}

void seed_random(uint64_t seed) {
  engine.seed(seed);
}

int32_t random_between(int32_t first, int32_t second) {
  std::uniform_int_distribution<int32_t> draw(std::min(first, second), std::max(first, second));
  return draw(engine);
}

}  // namespace platform
