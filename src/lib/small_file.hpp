// Reading a small file whose path anyone may have put something at.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tuckfold {

// The whole file, when it is a regular file of at most `limit` bytes; none
// otherwise. A FIFO or a device put there is neither waited on nor read.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit);

}  // namespace tuckfold
