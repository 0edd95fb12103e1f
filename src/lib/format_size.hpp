#pragma once

#include <cstdint>
#include <string>

namespace tuckfold {

// "0 bytes", "1 byte", "1023 bytes", "1.5 KiB (1536 bytes)", … up to PiB.
std::string format_size(uint64_t bytes);

}  // namespace tuckfold
