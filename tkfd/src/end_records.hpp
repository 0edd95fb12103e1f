// The records at the end of an archive that say where its central directory
// lies: the end of central directory record and, when there is one, the
// ZIP64 end record found through its locator.
#pragma once

#include <cstdint>
#include <string>

#include "tkfd/error.hpp"
#include "tkfd/file.hpp"
#include "tkfd/result.hpp"

namespace tkfd {

struct DirectoryBounds {
  uint64_t count = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  // The record that must start right where the central directory ends, and
  // the sentence name of the record that gave the directory's size.
  uint64_t next_record_at = 0;
  std::string next_record;
  std::string size_from;
};

// Finds the end record in the last bytes of `source` (`length` bytes long)
// and, through a ZIP64 locator right before it, the ZIP64 end record. The
// ZIP64 record must end where its locator starts and agree with every field
// of the end record that does not hold the ZIP64 marker.
Result<DirectoryBounds> read_end_records(File& source, uint64_t length);

ContainerError not_zip(std::string text);

}  // namespace tkfd
