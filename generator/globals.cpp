#include "generator/globals.h"

platform::Text current_card_number;
platform::Text current_card_password;
int32_t duplicate_counter = 0;
