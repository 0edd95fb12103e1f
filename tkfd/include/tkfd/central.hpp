// The library's own reading of a container's end records and central
// directory, with the strict rules a general ZIP reader does not enforce:
// a single disk, an end record that ends the file, members named once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tkfd/file.hpp"
#include "tkfd/result.hpp"

namespace tkfd {

struct CentralEntry {
  std::string name;  // raw bytes as stored, not decoded
  uint32_t external_attributes = 0;
  bool utf8 = false;  // general-purpose bit 11
  // Where the member's local header starts and how many bytes of stored
  // data follow it: the ZIP64 values where the record carries them.
  uint64_t local_offset = 0;
  uint64_t compressed_size = 0;
  // Where the stored data starts, after the local header.
  uint64_t data_offset = 0;
};

// Reads the central directory records in order, then each member's local
// header: it must carry the member's central name, and no member's data may
// share bytes with another's or run into the central directory, so that
// every ZIP reader finds the same members. Moves the file position.
Result<std::vector<CentralEntry>> scan_central_directory(File& source);

// Whether the stored name equals `wanted` (UTF-8): byte for byte when the
// entry is flagged UTF-8, through code page 437 otherwise.
bool name_matches(const CentralEntry& entry, std::string_view wanted);

}  // namespace tkfd
