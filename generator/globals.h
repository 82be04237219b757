#pragma once
// The generator's three globals. The fourth global of the program, the inspector's
// window list, lives beside the window lookup that fills it.

#include <cstdint>

#include "platform/text.h"

extern platform::Text current_card_number;
extern platform::Text current_card_password;
extern int32_t duplicate_counter;
