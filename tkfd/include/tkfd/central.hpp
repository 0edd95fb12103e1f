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
  // What the central record says of the data, which the local header and
  // any data descriptor must repeat: streaming readers only see those.
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t version_needed = 0;
  uint8_t host = 0;  // the system that made the member: the high byte of "version made by"
  uint32_t crc32 = 0;
  uint64_t uncompressed_size = 0;
};

// More members than any real container has: refused from the end record's
// count before a record is read, so a flood of empty members costs nothing.
inline constexpr uint64_t kMemberLimit = 65535;

// The central directory's records and where the directory starts in an
// archive of `archive_length` bytes.
struct CentralDirectory {
  std::vector<CentralEntry> entries;
  uint64_t offset = 0;
  uint64_t archive_length = 0;
};

// Reads the end records and the central directory records in order: the
// records must meet end to end and fill the sizes the end records give.
// Moves the file position.
Result<CentralDirectory> read_central_directory(File& source);

// The directory, then each member's local header, so that every ZIP reader
// finds the same members with the same bytes: each local header (and data
// descriptor) must repeat its central record, and the members' bytes must
// tile the archive up to the central directory without overlaps or gaps.
// Moves the file position.
Result<std::vector<CentralEntry>> scan_central_directory(File& source);

// Whether the stored name equals `wanted` (UTF-8): byte for byte when the
// entry is flagged UTF-8, through code page 437 otherwise.
bool name_matches(const CentralEntry& entry, std::string_view wanted);

}  // namespace tkfd
