#include "platform/clock.h"

#include <cstdio>
#include <ctime>

namespace platform {

Text current_time_text() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return {};
  // Digits and Chinese units only: the text goes into file names as it is.
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d年%02d月%02d日%02d时%02d分%02d秒", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return gbk_from_utf8(buf);
}

}  // namespace platform
