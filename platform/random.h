#pragma once
#include <cstdint>

namespace platform {
// The random source belongs to the user-interface thread.
// Seeds the random source with its default seed, which differs from call to call
// (the clock's nanoseconds mixed with a counter and the system's entropy), so two
// seedings within one second never repeat one sequence.
void seed_random();
void seed_random(uint64_t seed);
// One draw between two bounds, both included. The bounds may come in either order:
// the result always lies between them.
int32_t random_between(int32_t first, int32_t second);
}  // namespace platform
