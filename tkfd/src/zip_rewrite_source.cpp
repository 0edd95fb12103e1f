#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "zip_source_common.hpp"
#include "zip_sources.hpp"

namespace tkfd {

namespace {

// What the output will hold, in order: either bytes libzip gave us, or a
// range of the source file that libzip copies unchanged. Ranges are copied
// file to file by the kernel, which is what keeps a save close to a cp.
struct OutputSegment {
  bool from_source;
  uint64_t source_offset;  // for ranges of the source
  size_t literal_start;    // for bytes, their place in `literal`
  uint64_t length;
};

struct RewriteSource : SourceState {
  ReadSide in;
  File output;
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
  uint64_t output_end = 0;
  // Told the bytes written so far after each flush: a save that copies a
  // large payload unchanged still shows how far it is.
  std::function<void(uint64_t)> on_written;
  uint64_t written = 0;

  bool write_literal(const char* p, size_t n, uint64_t at) {
    auto written = output.write_at(p, n, at);
    // The one failure of our own is a write that takes nothing: a full disk.
    return written ? true : fail(ZIP_ER_WRITE, written.error(), ENOSPC);
  }

  bool copy_range(uint64_t from, uint64_t n, uint64_t at) {
    while (n > 0) {
      loff_t from_pos = static_cast<loff_t>(from), to_pos = static_cast<loff_t>(at);
      ssize_t c = ::copy_file_range(in.file.fd(), &from_pos, output.fd(), &to_pos,
                                    static_cast<size_t>(std::min<uint64_t>(n, 1u << 30)), 0);
      if (c < 0 && errno == EINTR) continue;
      if (c <= 0) {
        // No kernel copy between these files: move the bytes ourselves.
        if (c < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
          return fail(ZIP_ER_WRITE, errno);
        std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(n, kIoBlock)));
        auto r = in.file.read_at(buffer.data(), buffer.size(), from);
        if (!r) return fail(ZIP_ER_READ, r.error(), EIO);
        if (*r == 0) return fail(ZIP_ER_EOF, 0);
        if (!write_literal(buffer.data(), *r, at)) return false;
        c = static_cast<ssize_t>(*r);
      }
      from += static_cast<uint64_t>(c);
      at += static_cast<uint64_t>(c);
      n -= static_cast<uint64_t>(c);
    }
    return true;
  }

  bool flush() {
    uint64_t at = pending_offset;
    for (const auto& seg : segments) {
      bool ok = seg.from_source ? copy_range(seg.source_offset, seg.length, at)
                                : write_literal(literal.data() + seg.literal_start, static_cast<size_t>(seg.length), at);
      if (!ok) return false;
      at += seg.length;
      written += seg.length;
    }
    if (on_written && !segments.empty()) on_written(written);
    pending_offset = at;
    output_end = std::max(output_end, pending_offset);
    segments.clear();
    literal.clear();
    pending_length = 0;
    return true;
  }

  zip_int64_t write(const char* p, zip_uint64_t len) {
    const bool unchanged_copy = p == run_data && len == run_length && len > 0 &&
                                run_source_offset >= cache_offset &&
                                run_source_offset + len <= cache_offset + cached &&
                                std::memcmp(p, cache.data() + (run_source_offset - cache_offset), len) == 0;
    if (unchanged_copy) {
      if (!segments.empty() && segments.back().from_source &&
          segments.back().source_offset + segments.back().length == run_source_offset) {
        segments.back().length += len;
      } else {
        segments.push_back({true, run_source_offset, 0, len});
      }
    } else {
      if (segments.empty() || segments.back().from_source) segments.push_back({false, 0, literal.size(), 0});
      literal.insert(literal.end(), p, p + len);
      segments.back().length += len;
    }
    run_data = nullptr;
    run_length = 0;
    pending_length += len;
    if ((literal.size() >= kIoBlock || pending_length >= kCopyBlock) && !flush()) return -1;
    return static_cast<zip_int64_t>(len);
  }

  zip_int64_t read(void* data, zip_uint64_t len) {
    if (in.offset < cache_offset || in.offset >= cache_offset + cached) {
      // libzip fills one buffer with two reads where it straddles the end of
      // the cache. The new cache starts with the first part again, so that
      // the whole buffer can be recognised when libzip writes it out, and an
      // unchanged member stays one range copied by the kernel.
      const bool run_continues = run_data && run_source_offset + run_length == in.offset &&
                                 static_cast<char*>(data) == run_data + run_length && run_length < kIoBlock;
      const uint64_t from = run_continues ? run_source_offset : in.offset;
      const size_t want = std::max<size_t>(kIoBlock, len) + static_cast<size_t>(in.offset - from);
      if (cache.size() < want) cache.resize(want);
      auto n = in.file.read_at(cache.data(), cache.size(), from);
      if (!n) {
        cached = 0;
        return fail(ZIP_ER_READ, n.error(), EIO), -1;
      }
      cached = *n;
      cache_offset = from;
      if (*n <= in.offset - from) return 0;
    }
    const size_t start = static_cast<size_t>(in.offset - cache_offset);
    const size_t count = static_cast<size_t>(std::min<uint64_t>(len, cached - start));
    std::memcpy(data, cache.data() + start, count);
    // libzip fills one buffer with several reads at a cache boundary.
    if (run_data && static_cast<char*>(data) == run_data + run_length &&
        run_source_offset + run_length == in.offset) {
      run_length += count;
    } else {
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
      s->literal.reserve(kIoBlock);
      s->pending_offset = s->pending_length = s->output_end = 0;
      return 0;
    case ZIP_SOURCE_WRITE: return s->write(static_cast<const char*>(data), len);
    case ZIP_SOURCE_SEEK_WRITE: {
      if (!s->flush()) return -1;
      zip_int64_t pos = zip_source_seek_compute_offset(s->pending_offset, s->output_end, data, len, &s->error);
      if (pos < 0) return -1;
      s->pending_offset = static_cast<uint64_t>(pos);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(s->pending_offset + s->pending_length);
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

}  // namespace

zip_source_t* rewrite_source(int source_fd, int output_fd, zip_error_t* error,
                             std::function<void(uint64_t)> on_written) {
  auto* state = new RewriteSource();
  state->on_written = std::move(on_written);
  state->in.file = File::lend(source_fd);
  state->output = File::lend(output_fd);
  return create_source(rewrite_callback, state, error);
}

}  // namespace tkfd
