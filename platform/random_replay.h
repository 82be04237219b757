#pragma once
// Tests only: the program never includes this header, so nothing a user does can make
// the card codes predictable.
#include <cstdint>

namespace platform {
// Keys the random source from `seed` instead of the kernel, so that one seed always
// replays one sequence of draws, through the very draw path the program uses.
void seed_random_for_tests(uint64_t seed);
}  // namespace platform
