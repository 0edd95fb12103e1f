// The verdict's reading of the metadata's and the payload's data: the bytes
// themselves, as a streaming reader meets them, must end where the records
// say and hold what they declare.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "end_records.hpp"
#include "tkfd/container.hpp"
#include "tkfd/display_text.hpp"
#include "zip_bridge.hpp"
#include "zip_records.hpp"

namespace tkfd {

namespace {

// Stored data is read, and inflated data written, in pieces this large: big
// enough that ISA-L runs at full speed, small enough that a cancel is heard
// within a few milliseconds.
constexpr size_t kPiece = 1 << 20;
constexpr size_t kAlignment = 4096;

constexpr uint16_t kDataDescriptorFlag = 1u << 3;
// A data descriptor's signature, then the CRC-32 a streaming reader compares.
constexpr unsigned char kDescriptorSignature[4] = {'P', 'K', 7, 8};
constexpr size_t kDescriptorProbe = 8;

struct FreeAligned {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeAligned>;

Result<Buffer> piece_buffer() {
  Buffer b(static_cast<uint8_t*>(std::aligned_alloc(kAlignment, kPiece)));
  if (!b) return ContainerError(IoError::custom(IoKind::Other, "out of memory for the data check"));
  return b;
}

ContainerError stopped() { return IoError::custom(IoKind::Interrupted, "the data check was stopped"); }

ContainerError data_fault(const CentralEntry& e, const std::string& what) {
  return nonconformity::NotZip{"the data of " + quoted(e.name) + " " + what};
}

// A stored member with a data descriptor has no end marker of its own: a
// streaming reader (libarchive, reading a pipe) ends it at the first
// `PK\7\8` followed by the CRC-32 of the data before it. Finds such a place
// before the real end, carrying the last few bytes of each piece over to
// the next so that a signature split between pieces is seen too.
class FakeDescriptorScan {
 public:
  explicit FakeDescriptorScan(uint64_t data_size) : data_size_(data_size) {}

  // Looks at `n` more bytes of the data (or, at the end, the bytes that
  // follow it); the position of the first fake descriptor, if there is one.
  std::optional<uint64_t> feed(const uint8_t* bytes, size_t n) {
    window_.assign(carry_.begin(), carry_.end());
    window_.insert(window_.end(), bytes, bytes + n);
    const uint64_t base = next_ - carry_.size();
    for (size_t p = 0; p + kDescriptorProbe <= window_.size() && base + p < data_size_; ++p) {
      if (std::memcmp(&window_[p], kDescriptorSignature, 4) != 0) continue;
      advance_to(base, base + p);
      const uint32_t found = static_cast<uint32_t>(window_[p + 4]) | static_cast<uint32_t>(window_[p + 5]) << 8 |
                             static_cast<uint32_t>(window_[p + 6]) << 16 | static_cast<uint32_t>(window_[p + 7]) << 24;
      if (found == crc_) return base + p;
    }
    next_ = base + window_.size();
    const size_t keep = std::min(window_.size(), kDescriptorProbe - 1);
    // The running CRC-32 moves up to the bytes carried over, never past the data.
    advance_to(base, std::min<uint64_t>(next_ - keep, data_size_));
    carry_.assign(window_.end() - static_cast<std::ptrdiff_t>(keep), window_.end());
    return std::nullopt;
  }

 private:
  // Moves the CRC-32 of the data's first bytes up to `to`, with the window
  // starting at `base`.
  void advance_to(uint64_t base, uint64_t to) {
    if (to <= crc_at_) return;
    crc_ = crc32_gzip_refl(crc_, &window_[crc_at_ - base], to - crc_at_);
    crc_at_ = to;
  }

  uint64_t data_size_;
  uint64_t next_ = 0;  // the position of the byte after the window
  uint64_t crc_at_ = 0;
  uint32_t crc_ = 0;
  std::vector<uint8_t> window_;
  std::vector<uint8_t> carry_;
};

class DataReader {
 public:
  DataReader(const File& file, const CentralEntry& e, DataCheckControl* control)
      : file_(file), e_(e), control_(control) {}

  Result<void> check() {
    TKFD_ASSIGN_OR_RETURN(input_, piece_buffer());
    if (e_.method == zip_record::kMethodStored) return check_stored();
    TKFD_ASSIGN_OR_RETURN(output_, piece_buffer());
    return check_deflated();
  }

 private:
  // The next piece of stored bytes, at most `kPiece`; counted as checked.
  Result<size_t> next_piece() {
    if (control_ && control_->cancel_requested.load(std::memory_order_relaxed)) return stopped();
    const uint64_t left = e_.compressed_size - read_;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kPiece));
    size_t got = 0;
    while (got < want) {
      TKFD_ASSIGN_OR_RETURN(const size_t n, file_.read_at(input_.get() + got, want - got, e_.data_offset + read_ + got));
      if (n == 0) return ContainerError(IoError::custom(IoKind::UnexpectedEof, "the archive ends inside a member's data"));
      got += n;
    }
    read_ += got;
    if (control_) control_->bytes_checked.fetch_add(got, std::memory_order_relaxed);
    return got;
  }

  Result<void> check_stored() {
    if (e_.compressed_size != e_.uncompressed_size) {
      return data_fault(e_, "is stored in " + std::to_string(e_.compressed_size) + " bytes, but its records say " +
                                std::to_string(e_.uncompressed_size) + " once unpacked");
    }
    std::optional<FakeDescriptorScan> scan;
    if (e_.flags & kDataDescriptorFlag) scan.emplace(e_.compressed_size);
    uint32_t crc = 0;
    while (read_ < e_.compressed_size) {
      TKFD_ASSIGN_OR_RETURN(const size_t n, next_piece());
      crc = crc32_gzip_refl(crc, input_.get(), n);
      if (scan) TKFD_TRY(refuse_fake_descriptor(scan->feed(input_.get(), n)));
    }
    if (scan) {
      // The real descriptor follows; a fake one may reach into it.
      unsigned char after[kDescriptorProbe];
      TKFD_ASSIGN_OR_RETURN(const size_t n, file_.read_at(after, sizeof after, e_.data_offset + e_.compressed_size));
      TKFD_TRY(refuse_fake_descriptor(scan->feed(after, n)));
    }
    if (crc != e_.crc32) return data_fault(e_, "does not match its CRC-32");
    return {};
  }

  Result<void> refuse_fake_descriptor(std::optional<uint64_t> at) {
    if (!at) return {};
    return data_fault(e_, "holds at byte " + std::to_string(*at) +
                              " a data descriptor that repeats the CRC-32 of the bytes before it, and streaming ZIP "
                              "readers would end the member there");
  }

  Result<void> check_deflated() {
    inflate_state s;
    isal_inflate_init(&s);
    uint64_t produced = 0;
    uint32_t crc = 0;
    for (;;) {
      if (s.avail_in == 0 && read_ < e_.compressed_size) {
        TKFD_ASSIGN_OR_RETURN(const size_t n, next_piece());
        s.next_in = input_.get();
        s.avail_in = static_cast<uint32_t>(n);
      }
      s.next_out = output_.get();
      s.avail_out = static_cast<uint32_t>(kPiece);
      const uint32_t in_before = s.avail_in;
      if (isal_inflate(&s) < 0) return data_fault(e_, "is not a valid deflate stream");
      const size_t out = kPiece - s.avail_out;
      produced += out;
      if (produced > e_.uncompressed_size) {
        return data_fault(e_, "unpacks to more than the " + std::to_string(e_.uncompressed_size) +
                                  " bytes its records declare");
      }
      crc = crc32_gzip_refl(crc, output_.get(), out);
      if (s.block_state == ISAL_BLOCK_FINISH) break;
      // No progress with every stored byte given: the stream needs more.
      if (out == 0 && s.avail_in == in_before && read_ == e_.compressed_size && s.avail_in == 0) {
        return data_fault(e_, "is a deflate stream that does not end within its " +
                                  std::to_string(e_.compressed_size) + " stored bytes");
      }
    }
    // The stream's end must be the member's: bytes after it are what a
    // streaming reader takes as the next record.
    const uint64_t used = read_ - s.avail_in;
    if (used != e_.compressed_size) {
      return data_fault(e_, "is a deflate stream that ends after " + std::to_string(used) + " of its " +
                                std::to_string(e_.compressed_size) +
                                " stored bytes, and streaming ZIP readers would read the rest as records");
    }
    if (produced != e_.uncompressed_size) {
      return data_fault(e_, "unpacks to " + std::to_string(produced) + " bytes, but its records declare " +
                                std::to_string(e_.uncompressed_size));
    }
    if (crc != e_.crc32) return data_fault(e_, "does not match its CRC-32");
    return {};
  }

  const File& file_;
  const CentralEntry& e_;
  DataCheckControl* control_;
  Buffer input_;
  Buffer output_;
  uint64_t read_ = 0;
};

// Only stored and deflated data without a password is read; the others
// carry their own limitation already.
bool readable(const CentralEntry& e) {
  return (e.flags & 1u) == 0 && (e.method == zip_record::kMethodStored || e.method == zip_record::kMethodDeflate);
}

}  // namespace

std::vector<size_t> Container::data_check_members() const {
  std::vector<size_t> members;
  if (readable(central_[metadata_index_])) members.push_back(metadata_index_);
  if (payload_index_ && readable(central_[*payload_index_])) members.push_back(*payload_index_);
  return members;
}

uint64_t Container::data_check_bytes() const {
  uint64_t total = 0;
  for (const size_t i : data_check_members()) total += central_[i].compressed_size;
  return total;
}

Result<void> Container::check_data(DataCheckControl* control) {
  for (const size_t i : data_check_members()) {
    TKFD_TRY(DataReader(archive_->file(), central_[i], control).check());
  }
  return {};
}

Result<Verdict> check_conformance_with_data(File file, uint64_t metadata_limit, DataCheckControl* control) {
  Result<Container> opened = open_container(std::move(file), metadata_limit);
  if (!opened || opened->declared_version() != kImplementedVersion) return verdict_of(opened);
  Result<void> data = opened->check_data(control);
  if (data) return Verdict::conformant();
  if (const Nonconformity* n = data.error().nonconformity()) return Verdict(verdict::NotConformant{*n});
  return data.error();
}

}  // namespace tkfd
