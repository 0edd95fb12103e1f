// Reads ZIP records through one buffer, so that a central directory of many
// small records, or the local headers of many small members, cost a few
// large reads rather than three system calls a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tkfd/file.hpp"
#include "tkfd/result.hpp"

namespace tkfd {

class RecordReader {
 public:
  // Reads `file` (of `length` bytes) from `offset` on.
  RecordReader(const File& file, uint64_t length, uint64_t offset);

  // Exactly `size` bytes, or "failed to fill whole buffer" at the end of the file.
  Result<void> read(void* out, size_t size);
  // Moves to `offset`; the buffer is kept when it already holds it.
  void seek(uint64_t offset) { position_ = offset; }
  // Moves past `size` bytes without reading them.
  void skip(uint64_t size);
  // The offset of the next byte `read` returns.
  uint64_t position() const { return position_; }

 private:
  static constexpr size_t kBufferSize = 1 << 16;

  const File& file_;
  uint64_t length_;
  uint64_t position_;
  // The buffer holds the file's bytes from `buffer_start_` on.
  std::vector<unsigned char> buffer_;
  uint64_t buffer_start_ = 0;
};

}  // namespace tkfd
