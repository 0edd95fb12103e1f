/*
 * Feeds libzip through three callback sources: plain reads of a descriptor, the rewrite of an
 * archive, and raw deflate of new content. The factories at the end fill a state object and hand
 * it to libzip, whose commands then reach the matching callback; shared commands are tried before
 * the source's own. The rewrite remembers where its last read came from, so bytes that libzip
 * writes back unchanged are queued as a file range instead of data, and flush() carries out the
 * queue in order.
 */
#include "zip_sources.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace tkfd {

namespace {

// Reads and writes of the source and output go in blocks of this size.
constexpr size_t kIoBlock = 1 << 20;

// What every source of ours keeps for libzip: the error of its last failure.
struct SourceState {
  SourceState() { zip_error_init(&error); }
  // Virtual because common_command deletes the derived states through this base.
  virtual ~SourceState() { zip_error_fini(&error); }
  SourceState(const SourceState&) = delete;
  SourceState& operator=(const SourceState&) = delete;

  bool fail(int code, int system_error) {
    zip_error_set(&error, code, system_error);
    return false;
  }

  zip_error_t error;
};

// Answers the commands that every source handles alike; nullopt for the rest.
std::optional<zip_int64_t> common_command(SourceState* s, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      // The state is gone after this, so a callback must return the answer without touching it
      // again.
      delete s;
      return 0;
    default: return std::nullopt;
  }
}

zip_source_t* create_source(zip_source_callback callback, SourceState* state, zip_error_t* error) {
  zip_source_t* source = zip_source_function_create(callback, state, error);
  // libzip did not take the state over in this case, so it has to be deleted here.
  if (!source) delete state;
  return source;
}

// The reading half of a source over an open descriptor: a position of its
// own, so the descriptor's position is never disturbed.
struct ReadSide {
  // Borrowed: nothing here closes it, so it must stay open for as long as libzip uses the source.
  int fd = -1;
  uint64_t offset = 0;
  // Taken at open() as the upper bound for seek(); stat() asks the file afresh.
  uint64_t size = 0;

  bool open(SourceState& s) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return s.fail(ZIP_ER_OPEN, errno);
    size = static_cast<uint64_t>(st.st_size);
    offset = 0;
    return true;
  }

  zip_int64_t stat(SourceState& s, void* data, zip_uint64_t len) {
    auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s.error);
    if (!st) return -1;
    struct stat fst;
    if (::fstat(fd, &fst) != 0) return s.fail(ZIP_ER_READ, errno), -1;
    // This also clears `valid`, so it has to come before the size and its flag are set.
    zip_stat_init(st);
    st->size = static_cast<uint64_t>(fst.st_size);
    st->valid |= ZIP_STAT_SIZE;
    return sizeof(*st);
  }

  zip_int64_t seek(SourceState& s, void* data, zip_uint64_t len) {
    // Resolves the requested move against the position and size, and rejects a result outside
    // 0..size. At offset 200 of 1000, a move of 50 from the current position gives 250.
    zip_int64_t pos = zip_source_seek_compute_offset(offset, size, data, len, &s.error);
    if (pos < 0) return -1;
    offset = static_cast<uint64_t>(pos);
    return 0;
  }
};

// The reading commands of a source with a ReadSide `in` and its own read().
template <class Source>
std::optional<zip_int64_t> read_command(Source* s, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_OPEN: return s->in.open(*s) ? 0 : -1;
    case ZIP_SOURCE_READ: return s->read(data, len);
    case ZIP_SOURCE_STAT: return s->in.stat(*s, data, len);
    case ZIP_SOURCE_SEEK: return s->in.seek(*s, data, len);
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(s->in.offset);
    default: return std::nullopt;
  }
}

struct ReadSource : SourceState {
  ReadSide in;

  // Repeats the call only when a signal interrupted it. The result may be shorter than len and is
  // 0 at the end of the file; the position moves by the bytes actually read, so a failure leaves
  // it in place.
  zip_int64_t read(void* data, zip_uint64_t len) {
    for (;;) {
      ssize_t n = ::pread(in.fd, data, len, static_cast<off_t>(in.offset));
      if (n >= 0) {
        in.offset += static_cast<uint64_t>(n);
        return n;
      }
      if (errno != EINTR) return fail(ZIP_ER_READ, errno), -1;
    }
  }
};

zip_int64_t read_source_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<ReadSource*>(state);
  // The test is whether there is an answer, not what it is, so 0 and -1 both end the call here.
  if (auto answer = common_command(s, data, len, cmd)) return *answer;
  if (auto answer = read_command(s, data, len, cmd)) return *answer;
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default: return s->fail(ZIP_ER_OPNOTSUPP, 0), -1;
  }
}

// What the output will hold, in order: either bytes libzip gave us, or a
// range of the source file that libzip copies unchanged. Ranges are copied
// file to file by the kernel, which is what keeps a save close to a cp.
struct OutputSegment {
  bool from_source;
  uint64_t source_offset;  // for ranges of the source
  // An index rather than a pointer, because `literal` may move in memory as it grows.
  size_t literal_start;    // for bytes, their place in `literal`
  uint64_t length;
};

// Couples the two directions of a rewrite: read() notes the run of bytes it handed out, write()
// checks new data against that run and queues a segment, and flush() empties the queue. The
// segments lie back to back in the output from pending_offset on, and their lengths add up to
// pending_length.
struct RewriteSource : SourceState {
  ReadSide in;
  int output_fd = -1;
  // The source is read through a cache of large blocks.
  std::vector<char> cache;
  size_t cached = 0;  // valid bytes in `cache`
  uint64_t cache_offset = 0;
  // The bytes most recently handed to libzip, for recognising them when
  // libzip writes them back out unchanged.
  const char* run_data = nullptr;
  uint64_t run_length = 0;
  uint64_t run_source_offset = 0;
  // Write side: segments not yet written start at `pending_offset`.
  std::vector<OutputSegment> segments;
  std::vector<char> literal;
  uint64_t pending_offset = 0;
  uint64_t pending_length = 0;
  // Highest output offset reached by a flush; a write seek uses it as the length of the output.
  uint64_t output_end = 0;

  // Writes at explicit offsets and continues after a short write: if 600 of 1000 bytes go out, the
  // next call sends the remaining 400 to at + 600.
  bool write_literal(const char* p, size_t n, uint64_t at) {
    for (size_t done = 0; done < n;) {
      ssize_t w = ::pwrite(output_fd, p + done, n - done, static_cast<off_t>(at + done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(ZIP_ER_WRITE, errno);
      }
      // No progress without an error would loop forever, so it is reported as a full disk.
      if (w == 0) return fail(ZIP_ER_WRITE, ENOSPC);
      done += static_cast<size_t>(w);
    }
    return true;
  }

  // Each round asks the kernel first and moves one block by hand if that fails, so a range can be
  // finished by a mix of both. Errors other than the listed "not possible here" ones end the copy.
  bool copy_range(uint64_t from, uint64_t n, uint64_t at) {
    while (n > 0) {
      // Local copies, so that the kernel advances these and not the positions of the two
      // descriptors.
      loff_t from_pos = static_cast<loff_t>(from), to_pos = static_cast<loff_t>(at);
      ssize_t c = ::copy_file_range(in.fd, &from_pos, output_fd, &to_pos,
                                    static_cast<size_t>(std::min<uint64_t>(n, 1u << 30)), 0);
      if (c < 0 && errno == EINTR) continue;
      if (c <= 0) {
        // No kernel copy between these files: move the bytes ourselves.
        if (c < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
          return fail(ZIP_ER_WRITE, errno);
        std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(n, kIoBlock)));
        ssize_t r;
        do r = ::pread(in.fd, buffer.data(), buffer.size(), static_cast<off_t>(from));
        while (r < 0 && errno == EINTR);
        if (r < 0) return fail(ZIP_ER_READ, errno);
        // The source ended before the range did, so the promised bytes cannot be delivered.
        if (r == 0) return fail(ZIP_ER_EOF, 0);
        if (!write_literal(buffer.data(), static_cast<size_t>(r), at)) return false;
        c = r;
      }
      from += static_cast<uint64_t>(c);
      at += static_cast<uint64_t>(c);
      n -= static_cast<uint64_t>(c);
    }
    return true;
  }

  // Writes the queued segments in order from pending_offset. The queue and the offset change only
  // after all of them succeeded; a failure leaves both as they were.
  bool flush() {
    uint64_t at = pending_offset;
    for (const auto& seg : segments) {
      bool ok = seg.from_source ? copy_range(seg.source_offset, seg.length, at)
                                : write_literal(literal.data() + seg.literal_start, static_cast<size_t>(seg.length), at);
      if (!ok) return false;
      at += seg.length;
    }
    pending_offset = at;
    // After a seek back the end must not shrink: with 100 bytes written, 4 bytes rewritten at 10
    // leave pending_offset at 14 and output_end at 100.
    output_end = std::max(output_end, pending_offset);
    segments.clear();
    literal.clear();
    pending_length = 0;
    return true;
  }

  zip_int64_t write(const char* p, zip_uint64_t len) {
    // The same pointer and length only suggest a copy, since libzip may have changed the buffer in
    // between, so the bytes are compared with the cache as well. The range checks come first
    // because they keep the subtraction and memcmp inside the cached bytes. A run that began
    // before the last refill fails them and is stored as literal data.
    const bool unchanged_copy = p == run_data && len == run_length && len > 0 &&
                                run_source_offset >= cache_offset &&
                                run_source_offset + len <= cache_offset + cached &&
                                std::memcmp(p, cache.data() + (run_source_offset - cache_offset), len) == 0;
    if (unchanged_copy) {
      // Adjoining ranges become one: a range at 4096 of 8192 bytes ends at 12288, so a run
      // starting there extends it to 16384 bytes, and one larger copy replaces two.
      if (!segments.empty() && segments.back().from_source &&
          segments.back().source_offset + segments.back().length == run_source_offset) {
        segments.back().length += len;
      } else {
        segments.push_back({true, run_source_offset, 0, len});
      }
    } else {
      // Literal bytes in a row share a segment. A new one starts at the current end of `literal`,
      // which is where the insert below puts its data.
      if (segments.empty() || segments.back().from_source) segments.push_back({false, 0, literal.size(), 0});
      literal.insert(literal.end(), p, p + len);
      segments.back().length += len;
    }
    // A run is good for one write; the next read starts a new one.
    run_data = nullptr;
    run_length = 0;
    pending_length += len;
    // Literal data is limited because it occupies memory, while ranges cost only a queue entry and
    // may gather up to the much larger kCopyBlock.
    if ((literal.size() >= kIoBlock || pending_length >= kCopyBlock) && !flush()) return -1;
    return static_cast<zip_int64_t>(len);
  }

  zip_int64_t read(void* data, zip_uint64_t len) {
    // Also true for the very first read, when `cached` is 0, and after a seek out of the block.
    if (in.offset < cache_offset || in.offset >= cache_offset + cached) {
      if (cache.size() < std::max<size_t>(kIoBlock, len)) cache.resize(std::max<size_t>(kIoBlock, len));
      ssize_t n;
      do n = ::pread(in.fd, cache.data(), cache.size(), static_cast<off_t>(in.offset));
      while (n < 0 && errno == EINTR);
      if (n < 0) {
        // The buffer may no longer match cache_offset, so nothing in it may be used or compared
        // again.
        cached = 0;
        zip_error_set(&error, ZIP_ER_READ, errno);
        return -1;
      }
      cached = static_cast<size_t>(n);
      cache_offset = in.offset;
      if (n == 0) return 0;
    }
    const size_t start = static_cast<size_t>(in.offset - cache_offset);
    // Stops at the end of the cached block, leaving the rest to the next read. With 1048576 bytes
    // cached from 0, a read of 8192 at 1044480 returns 4096.
    const size_t count = static_cast<size_t>(std::min<uint64_t>(len, cached - start));
    std::memcpy(data, cache.data() + start, count);
    // libzip fills one buffer with several reads at a cache boundary.
    if (run_data && static_cast<char*>(data) == run_data + run_length &&
        run_source_offset + run_length == in.offset) {
      run_length += count;
    } else {
      // Anything that does not continue the run both in memory and in the file begins a new one.
      run_data = static_cast<char*>(data);
      run_length = count;
      run_source_offset = in.offset;
    }
    in.offset += count;
    return static_cast<zip_int64_t>(count);
  }

  // Unchanged ranges are gathered up to this size before they are copied.
  static constexpr uint64_t kCopyBlock = 64u << 20;
};

zip_int64_t rewrite_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<RewriteSource*>(state);
  if (auto answer = common_command(s, data, len, cmd)) return *answer;
  if (auto answer = read_command(s, data, len, cmd)) return *answer;
  switch (cmd) {
    case ZIP_SOURCE_BEGIN_WRITE:
      s->segments.clear();
      s->literal.clear();
      // Room for a block up front, so that gathering small writes rarely has to reallocate.
      s->literal.reserve(kIoBlock);
      s->pending_offset = s->pending_length = s->output_end = 0;
      return 0;
    case ZIP_SOURCE_WRITE: return s->write(static_cast<const char*>(data), len);
    case ZIP_SOURCE_SEEK_WRITE: {
      // Queued segments belong at the old position, so they go out before it changes. This also
      // brings output_end up to date for the offset computed next.
      if (!s->flush()) return -1;
      zip_int64_t pos = zip_source_seek_compute_offset(s->pending_offset, s->output_end, data, len, &s->error);
      if (pos < 0) return -1;
      s->pending_offset = static_cast<uint64_t>(pos);
      return 0;
    }
    // Counts queued bytes too, since libzip regards them as written.
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(s->pending_offset + s->pending_length);
    // The last segments usually lie below both flush limits and reach the output only here.
    case ZIP_SOURCE_COMMIT_WRITE: return s->flush() ? 0 : -1;
    case ZIP_SOURCE_ROLLBACK_WRITE:
      s->segments.clear();
      s->literal.clear();
      s->pending_length = 0;
      return 0;
    case ZIP_SOURCE_REMOVE: return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
          ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
          ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
          ZIP_SOURCE_REMOVE, -1);
    default: return s->fail(ZIP_ER_OPNOTSUPP, 0), -1;
  }
}

// Raw deflate over a file or a memory buffer, with the checksum and sizes
// reported once the input has been read to its end.
struct DeflatingSource : SourceState {
  // Null when the input is `bytes`. Otherwise borrowed, so the file has to outlive the source.
  File* content = nullptr;
  std::string_view bytes;
  int level = 6;
  z_stream z{};
  bool z_ready = false;
  // Set once no further input will come, which switches deflate to Z_FINISH; `finished` follows
  // when the last compressed byte is out.
  bool input_done = false;
  bool finished = false;
  uint32_t crc = 0;
  uint64_t size = 0;
  uint64_t comp_size = 0;
  std::optional<uint64_t> expected_size;
  std::vector<unsigned char> in;

  ~DeflatingSource() {
    if (z_ready) deflateEnd(&z);
  }

  // Resets stream, checksum and counters for each open. Input from memory is handed to zlib whole,
  // with its checksum and size settled at once, so read() then only has to compress.
  bool start() {
    if (z_ready) deflateEnd(&z);
    z = z_stream{};
    // Negative window bits ask zlib for raw deflate without its header and trailer, the form a ZIP
    // member holds. The CRC-32 is therefore kept separately.
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      zip_error_set(&error, ZIP_ER_ZLIB, 0);
      return false;
    }
    z_ready = true;
    input_done = finished = false;
    crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    size = comp_size = 0;
    if (!content) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
      z.avail_in = static_cast<uInt>(bytes.size());
      crc = static_cast<uint32_t>(crc32(crc, z.next_in, z.avail_in));
      size = bytes.size();
      input_done = true;
    }
    return true;
  }

  // Fills the caller's buffer, fetching input whenever zlib has used up the last piece. Once the
  // stream has ended the loop is skipped and 0 is returned, which tells libzip that the data is
  // complete.
  zip_int64_t read(void* data, zip_uint64_t len) {
    z.next_out = static_cast<Bytef*>(data);
    // zlib counts output in a uInt, so a larger request is cut to what that holds.
    z.avail_out = static_cast<uInt>(std::min<zip_uint64_t>(len, UINT32_MAX));
    while (z.avail_out > 0 && !finished) {
      if (z.avail_in == 0 && !input_done) {
        in.resize(kChunk);
        auto n = content->read_some(in.data(), in.size());
        if (!n) {
          const IoError* io = n.error().io();
          zip_error_set(&error, ZIP_ER_READ, io && io->os_code() ? io->os_code() : EIO);
          return -1;
        }
        // An empty read is the end of the file. The lines below then add nothing to checksum or
        // size, and deflate is called with Z_FINISH to write out what it still holds.
        if (*n == 0) input_done = true;
        crc = static_cast<uint32_t>(crc32(crc, in.data(), static_cast<uInt>(*n)));
        size += *n;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(*n);
      }
      int rc = deflate(&z, input_done ? Z_FINISH : Z_NO_FLUSH);
      // Z_BUF_ERROR only means that no progress was possible with the present buffers, so the loop
      // goes on.
      if (rc == Z_STREAM_END) finished = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        zip_error_set(&error, ZIP_ER_ZLIB, rc);
        return -1;
      }
    }
    // Space offered minus space left: with 8192 offered and 192 left, 8000 bytes were produced.
    const zip_uint64_t produced = std::min<zip_uint64_t>(len, UINT32_MAX) - z.avail_out;
    comp_size += produced;
    return static_cast<zip_int64_t>(produced);
  }

  // The replacement is streamed in pieces of this size.
  static constexpr size_t kChunk = 8192;
};

zip_int64_t deflating_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<DeflatingSource*>(state);
  if (auto answer = common_command(s, data, len, cmd)) return *answer;
  switch (cmd) {
    case ZIP_SOURCE_OPEN: return s->start() ? 0 : -1;
    case ZIP_SOURCE_READ: return s->read(data, len);
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
      if (!st) return -1;
      zip_stat_init(st);
      // Announces the data as already deflated, so libzip does not take it for plain content.
      st->comp_method = ZIP_CM_DEFLATE;
      st->encryption_method = ZIP_EM_NONE;
      st->valid |= ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
      // Until the stream has ended these are running totals, so they are marked valid only
      // afterwards.
      if (s->finished) {
        st->size = s->size;
        st->comp_size = s->comp_size;
        st->crc = s->crc;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
      } else if (s->expected_size) {
        st->size = *s->expected_size;
        st->valid |= ZIP_STAT_SIZE;
      }
      return sizeof(*st);
    }
    case ZIP_SOURCE_SUPPORTS:
      // Seeking is not offered, as the compressed bytes are produced only in order.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default: return s->fail(ZIP_ER_OPNOTSUPP, 0), -1;
  }
}

}  // namespace

zip_source_t* file_read_source(int fd, zip_error_t* error) {
  auto* state = new ReadSource();
  state->in.fd = fd;
  return create_source(read_source_callback, state, error);
}

zip_source_t* rewrite_source(int source_fd, int output_fd, zip_error_t* error) {
  auto* state = new RewriteSource();
  state->in.fd = source_fd;
  state->output_fd = output_fd;
  return create_source(rewrite_callback, state, error);
}

zip_source_t* deflating_source(File& content, int level, zip_error_t* error) {
  auto* state = new DeflatingSource();
  state->content = &content;
  state->level = level;
  // A regular file announces its size, so libzip need not plan for ZIP64.
  struct stat st;
  if (::fstat(content.fd(), &st) == 0 && S_ISREG(st.st_mode)) {
    // A move by 0 just asks for the position. A file of 1000 bytes standing at 200 announces 800;
    // a position beyond the end announces nothing.
    off_t pos = ::lseek(content.fd(), 0, SEEK_CUR);
    if (pos >= 0 && pos <= st.st_size) state->expected_size = static_cast<uint64_t>(st.st_size - pos);
  }
  return create_source(deflating_callback, state, error);
}

zip_source_t* deflating_source(std::string_view bytes, int level, zip_error_t* error) {
  auto* state = new DeflatingSource();
  // Only the view is kept, not a copy of the bytes.
  state->bytes = bytes;
  state->level = level;
  state->expected_size = bytes.size();
  return create_source(deflating_callback, state, error);
}

}  // namespace tkfd
