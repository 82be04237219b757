#pragma once
#include <cstdint>

namespace platform {
// The random source belongs to the user-interface thread. Card numbers and passwords
// come from it, so its draws must be unpredictable: they are the keystream of a
// cryptographically secure generator (ChaCha20) keyed from the kernel, and no draw
// tells anything about the draws before or after it.
//
// Gives the random source a fresh key from the kernel. Until the first call it is
// keyed from the kernel at its first draw.
void seed_random();
// One draw between two bounds, both included, every value in between equally likely.
// The bounds may come in either order: the result always lies between them.
int32_t random_between(int32_t first, int32_t second);
}  // namespace platform
