#pragma once
#include "platform/text.h"

namespace platform {
// The current local date and time as one text that a file name may hold, for
// example "2026年12月21日16时05分09秒" (GBK).
Text current_time_text();
}  // namespace platform
