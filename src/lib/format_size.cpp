#include "lib/format_size.hpp"

#include <cstdio>

namespace tuckfold {

std::string format_size(uint64_t bytes) {
  constexpr uint64_t kStep = 1024;
  if (bytes < kStep) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  constexpr size_t kLastUnit = sizeof kUnits / sizeof kUnits[0] - 1;
  double value = static_cast<double>(bytes) / kStep;
  size_t unit = 0;
  while (value >= kStep && unit < kLastUnit) {
    value /= kStep;
    ++unit;
  }
  // printf rounds the exact binary value, so a true halfway case such as
  // 1.25 goes to the even digit.
  char text[96];
  std::snprintf(text, sizeof text, "%.1f %s (%llu bytes)", value, kUnits[unit],
                static_cast<unsigned long long>(bytes));
  return text;
}

}  // namespace tuckfold
