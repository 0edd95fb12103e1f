/*
 * Serves sequential reads of a file from one buffer, refilled by positioned reads. Reading and
 * skipping share position_: a skip only moves it, and the next read finds out whether the buffer
 * still covers it.
 */
#include "record_reader.hpp"

#include <algorithm>
#include <cstring>

namespace tkfd {

// `length` is an end offset in the file, not a count from `offset`.
RecordReader::RecordReader(const File& file, uint64_t length, uint64_t offset)
    : file_(file), length_(length), position_(offset) {}

// On failure `out` may be partly filled and position_ already advanced.
Result<void> RecordReader::read(void* out, size_t size) {
  auto* to = static_cast<unsigned char*>(out);
  while (size > 0) {
    if (position_ >= length_) return IoError::unexpected_eof();
    const uint64_t buffer_end = buffer_start_ + buffer_.size();
    if (position_ < buffer_start_ || position_ >= buffer_end) {
      buffer_.resize(static_cast<size_t>(std::min<uint64_t>(kBufferSize, length_ - position_)));
      size_t filled = 0;
      while (filled < buffer_.size()) {
        TKFD_ASSIGN_OR_RETURN(const size_t n, file_.read_at(buffer_.data() + filled, buffer_.size() - filled,
                                                            position_ + filled));
        if (n == 0) break;
        filled += n;
      }
      buffer_.resize(filled);
      buffer_start_ = position_;
      if (filled == 0) return IoError::unexpected_eof();
      continue;
    }
    const size_t from = static_cast<size_t>(position_ - buffer_start_);
    const size_t n = std::min(size, buffer_.size() - from);
    std::memcpy(to, buffer_.data() + from, n);
    to += n;
    size -= n;
    position_ += n;
  }
  return {};
}

// Saturates instead of wrapping, so an oversized skip makes the next read fail as end of file.
void RecordReader::skip(uint64_t size) { position_ = size > UINT64_MAX - position_ ? UINT64_MAX : position_ + size; }

}  // namespace tkfd
