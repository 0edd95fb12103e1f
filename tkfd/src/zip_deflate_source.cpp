#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "zip_source_common.hpp"
#include "zip_sources.hpp"

namespace tkfd {

namespace {

// Raw deflate over a file or a memory buffer, with the checksum and sizes
// reported once the input has been read to its end.
struct DeflatingSource : SourceState {
  File* content = nullptr;
  std::string_view bytes;
  int level = 6;
  z_stream z{};
  bool z_ready = false;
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

  bool start() {
    if (z_ready) deflateEnd(&z);
    z = z_stream{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return fail(ZIP_ER_ZLIB, 0);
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

  zip_int64_t read(void* data, zip_uint64_t len) {
    z.next_out = static_cast<Bytef*>(data);
    z.avail_out = static_cast<uInt>(std::min<zip_uint64_t>(len, UINT32_MAX));
    while (z.avail_out > 0 && !finished) {
      if (z.avail_in == 0 && !input_done) {
        in.resize(kChunk);
        auto n = content->read_some(in.data(), in.size());
        if (!n) return fail(ZIP_ER_READ, n.error(), EIO), -1;
        if (*n == 0) input_done = true;
        crc = static_cast<uint32_t>(crc32(crc, in.data(), static_cast<uInt>(*n)));
        size += *n;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(*n);
      }
      int rc = deflate(&z, input_done ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_END) finished = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(ZIP_ER_ZLIB, rc), -1;
    }
    const zip_uint64_t produced = std::min<zip_uint64_t>(len, UINT32_MAX) - z.avail_out;
    comp_size += produced;
    return static_cast<zip_int64_t>(produced);
  }

  zip_int64_t stat(void* data, zip_uint64_t len) {
    auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error);
    if (!st) return -1;
    zip_stat_init(st);
    st->comp_method = ZIP_CM_DEFLATE;
    st->encryption_method = ZIP_EM_NONE;
    st->valid |= ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if (finished) {
      st->size = size;
      st->comp_size = comp_size;
      st->crc = crc;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
    } else if (expected_size) {
      st->size = *expected_size;
      st->valid |= ZIP_STAT_SIZE;
    }
    return sizeof(*st);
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
    case ZIP_SOURCE_STAT: return s->stat(data, len);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default: return s->fail(ZIP_ER_OPNOTSUPP, 0), -1;
  }
}

}  // namespace

zip_source_t* deflating_source(File& content, int level, zip_error_t* error) {
  auto* state = new DeflatingSource();
  state->content = &content;
  state->level = level;
  // A regular file announces its size, so libzip need not plan for ZIP64.
  struct stat st;
  if (::fstat(content.fd(), &st) == 0 && S_ISREG(st.st_mode)) {
    off_t pos = ::lseek(content.fd(), 0, SEEK_CUR);
    if (pos >= 0 && pos <= st.st_size) state->expected_size = static_cast<uint64_t>(st.st_size - pos);
  }
  return create_source(deflating_callback, state, error);
}

zip_source_t* deflating_source(std::string_view bytes, int level, zip_error_t* error) {
  auto* state = new DeflatingSource();
  state->bytes = bytes;
  state->level = level;
  state->expected_size = bytes.size();
  return create_source(deflating_callback, state, error);
}

}  // namespace tkfd
