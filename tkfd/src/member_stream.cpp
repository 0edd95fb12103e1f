#include "member_stream.hpp"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "zip_bridge.hpp"
#include "zip_records.hpp"

namespace tkfd {

namespace {

// Compressed data is read in pieces this large; aligned like the page cache
// it is copied out of.
constexpr size_t kInputBuffer = 256 * 1024;
constexpr size_t kInputAlignment = 4096;

// The sentences of libzip's own checksum and corrupt-data failures, so that
// each is written in one place.
ContainerError zip_failure(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  ContainerError converted = convert_zip_error(&error);
  zip_error_fini(&error);
  return converted;
}

std::string byte_count(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

ContainerError longer_than_declared(uint64_t declared) {
  return IoError::custom(IoKind::Other, "the member's content is longer than the " + byte_count(declared) +
                                            " it declares");
}

ContainerError shorter_than_declared(uint64_t produced, uint64_t declared) {
  return IoError::custom(IoKind::UnexpectedEof, "the member's content ends after " + std::to_string(produced) +
                                                    " of the " + byte_count(declared) + " it declares");
}

// A byte range of a member's data, read through a libzip source of its own.
struct Part {
  uint64_t start;
  uint64_t length;
};

struct FreeAligned {
  void operator()(uint8_t* p) const { std::free(p); }
};

}  // namespace

class MemberStream::Decoder {
 public:
  // Reads the raw data through `raw`, or, for stored data without it, in
  // `parts` of member `index` of `archive`.
  Decoder(zip_file_t* raw, std::vector<Part> parts, zip_t* archive, uint64_t index, uint64_t raw_size, bool deflated,
          uint64_t declared, uint64_t bound, uint32_t crc)
      : raw_(raw),
        parts_(std::move(parts)),
        archive_(archive),
        index_(index),
        raw_size_(raw_size),
        declared_(declared),
        bound_(bound),
        expected_crc_(crc) {
    if (deflated) {
      inflater_ = std::make_unique<inflate_state>();
      isal_inflate_init(inflater_.get());
    }
  }
  ~Decoder() {
    if (raw_) zip_fclose(raw_);
    close_part();
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // A failure is final: every later read repeats it.
  Result<size_t> read(uint8_t* out, size_t size) {
    if (failure_) return *failure_;
    if (ended_ || size == 0) return size_t{0};
    auto n = step(out, size);
    if (!n) failure_ = n.error();
    return n;
  }

  bool allocate_input() {
    input_.reset(static_cast<uint8_t*>(std::aligned_alloc(kInputAlignment, kInputBuffer)));
    return input_ != nullptr;
  }
  bool deflated() const { return inflater_ != nullptr; }

 private:
  Result<size_t> step(uint8_t* out, size_t size) {
    const uint64_t room = bound_ - produced_;
    if (room == 0) {
      // Whether the data really ends here: one byte more is one too many.
      uint8_t probe;
      TKFD_ASSIGN_OR_RETURN(const size_t n, decode(&probe, 1));
      if (n > 0) return longer_than_declared(declared_);
      return finish();
    }
    TKFD_ASSIGN_OR_RETURN(const size_t n, decode(out, static_cast<size_t>(std::min<uint64_t>(size, room))));
    if (n == 0) return finish();
    crc_ = crc32_gzip_refl(crc_, out, n);
    produced_ += n;
    return n;
  }

  // The data has ended: it must have been as long as declared, with the
  // declared checksum.
  Result<size_t> finish() {
    if (produced_ < declared_) return shorter_than_declared(produced_, declared_);
    if (produced_ > declared_) return longer_than_declared(declared_);
    if (crc_ != expected_crc_) return zip_failure(ZIP_ER_CRC);
    ended_ = true;
    return size_t{0};
  }

  // Up to `size` (at least 1) decoded bytes; 0 only at the end of the data.
  Result<size_t> decode(uint8_t* out, size_t size) {
    if (!inflater_) return read_raw(out, size);
    inflate_state& s = *inflater_;
    s.next_out = out;
    s.avail_out = static_cast<uint32_t>(std::min<size_t>(size, std::numeric_limits<uint32_t>::max()));
    const uint32_t wanted = s.avail_out;
    while (s.avail_out > 0 && s.block_state != ISAL_BLOCK_FINISH) {
      if (s.avail_in == 0 && !input_ended_) TKFD_TRY(top_up_input());
      const uint32_t in_before = s.avail_in;
      const uint32_t out_before = s.avail_out;
      if (isal_inflate(&s) < 0) return zip_failure(ZIP_ER_COMPRESSED_DATA);
      if (s.avail_in != in_before || s.avail_out != out_before || s.block_state == ISAL_BLOCK_FINISH) continue;
      // No progress: the decoder needs input that is not there. A stream cut
      // off before its final block is corrupt, unless all the declared bytes
      // came out before the cut, which other readers accept too.
      if (!input_ended_) {
        TKFD_TRY(top_up_input());
        continue;
      }
      if (produced_ + (wanted - s.avail_out) == declared_) break;
      return zip_failure(ZIP_ER_COMPRESSED_DATA);
    }
    return static_cast<size_t>(wanted - s.avail_out);
  }

  // The member's raw data ends after its compressed size. libzip is never
  // asked for more, so that its own end-of-data checks on stored data never
  // speak before ours.
  Result<size_t> read_raw(uint8_t* out, size_t size) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, raw_size_ - raw_read_));
    if (wanted == 0) return size_t{0};
    if (!raw_) return read_part(out, wanted);
    const zip_int64_t n = zip_fread(raw_, out, wanted);
    if (n < 0) return convert_zip_error(zip_file_get_error(raw_));
    raw_read_ += static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
  }

  // The parts cover the stored data up to its declared size; data beyond
  // them is more than the member declares. A read goes on into the next
  // part, so that parts never show as short reads.
  Result<size_t> read_part(uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
      if (!part_) {
        if (next_part_ == parts_.size()) {
          if (done > 0) break;
          return longer_than_declared(declared_);
        }
        const Part& p = parts_[next_part_++];
        part_ = zip_source_zip(archive_, archive_, index_, 0, p.start, static_cast<zip_int64_t>(p.length));
        if (!part_) return convert_zip_error(zip_get_error(archive_));
        if (zip_source_open(part_) < 0) {
          ContainerError e = convert_zip_error(zip_source_error(part_));
          zip_source_free(part_);
          part_ = nullptr;
          return e;
        }
      }
      const zip_int64_t n = zip_source_read(part_, out + done, size - done);
      if (n < 0) return convert_zip_error(zip_source_error(part_));
      if (n == 0) {
        close_part();
        continue;
      }
      done += static_cast<size_t>(n);
      raw_read_ += static_cast<uint64_t>(n);
    }
    return done;
  }

  void close_part() {
    if (!part_) return;
    zip_source_close(part_);
    zip_source_free(part_);
    part_ = nullptr;
  }

  // Moves what the decoder has not taken yet to the front of the input
  // buffer and fills the rest from the member's raw data.
  Result<void> top_up_input() {
    inflate_state& s = *inflater_;
    const size_t kept = s.avail_in;
    if (kept == kInputBuffer) return zip_failure(ZIP_ER_COMPRESSED_DATA);
    if (kept > 0 && s.next_in != input_.get()) std::memmove(input_.get(), s.next_in, kept);
    TKFD_ASSIGN_OR_RETURN(const size_t n, read_raw(input_.get() + kept, kInputBuffer - kept));
    if (n == 0) input_ended_ = true;
    s.next_in = input_.get();
    s.avail_in = static_cast<uint32_t>(kept + n);
    return {};
  }

  zip_file_t* raw_;
  const std::vector<Part> parts_;
  size_t next_part_ = 0;
  zip_source_t* part_ = nullptr;
  zip_t* const archive_;
  const uint64_t index_;
  const uint64_t raw_size_;
  uint64_t raw_read_ = 0;
  const uint64_t declared_;
  const uint64_t bound_;
  const uint32_t expected_crc_;
  uint64_t produced_ = 0;
  uint32_t crc_ = 0;
  bool ended_ = false;
  std::optional<ContainerError> failure_;
  // Deflate only.
  std::unique_ptr<inflate_state> inflater_;
  std::unique_ptr<uint8_t, FreeAligned> input_;
  bool input_ended_ = false;
};

Result<MemberStream> open_member_stream(zip_t* archive, uint64_t index, uint64_t declared, uint64_t bound) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0) return convert_zip_error(zip_get_error(archive));
  const bool deflated = st.comp_method != zip_record::kMethodStored;
  bound = std::max(declared, bound);
  zip_file_t* raw = nullptr;
  std::vector<Part> parts;
  if (!deflated && bound == declared) {
    // libzip checksums (with zlib) every read of a stored member's whole
    // data, which took about a third of a stored payload's extraction; a
    // read of part of it it does not check. Two parts that together make the
    // whole are read instead, and the whole is checked here with ISA-L.
    const uint64_t length = std::min<uint64_t>(declared, st.comp_size);
    if (length > 1) parts.push_back({0, length - 1});
    if (length > 0) parts.push_back({length - 1, 1});
  } else {
    // The raw data: libzip neither decrypts nor decompresses it.
    raw = zip_fopen_index(archive, index, ZIP_FL_COMPRESSED);
    if (!raw) return convert_zip_error(zip_get_error(archive));
  }
  auto decoder = std::make_unique<MemberStream::Decoder>(raw, std::move(parts), archive, index, st.comp_size, deflated,
                                                         declared, bound, st.crc);
  if (deflated && !decoder->allocate_input()) return zip_failure(ZIP_ER_MEMORY);
  return MemberStream(std::move(decoder));
}

MemberStream::MemberStream(std::unique_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}
MemberStream::MemberStream(MemberStream&&) noexcept = default;
MemberStream& MemberStream::operator=(MemberStream&&) noexcept = default;
MemberStream::~MemberStream() = default;

Result<size_t> MemberStream::read(void* buffer, size_t size) {
  return decoder_->read(static_cast<uint8_t*>(buffer), size);
}

}  // namespace tkfd
