#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "zip_source_common.hpp"
#include "zip_sources.hpp"

namespace tkfd {

namespace {

// The working memory each ISA-L level wants, at least.
uint32_t level_buffer_size(int level) {
  switch (level) {
    case 0: return ISAL_DEF_LVL0_DEFAULT;
    case 1: return ISAL_DEF_LVL1_DEFAULT;
    case 2: return ISAL_DEF_LVL2_DEFAULT;
    default: return ISAL_DEF_LVL3_DEFAULT;
  }
}

// Raw deflate over a file or a memory buffer, with the checksum and sizes
// reported once the input has been read to its end. ISA-L deflates several
// times faster than zlib at a size close to zlib's middle levels, which is
// what keeps saving a large new payload short.
struct DeflatingSource : SourceState {
  File* content = nullptr;
  std::function<void(uint64_t)> on_read;
  std::string_view bytes;
  int level = 1;
  isal_zstream z{};
  std::vector<uint8_t> level_buffer;
  bool input_done = false;
  bool finished = false;
  uint32_t crc = 0;
  uint64_t size = 0;
  uint64_t comp_size = 0;
  std::optional<uint64_t> expected_size;
  std::vector<unsigned char> in;

  bool start() {
    isal_deflate_init(&z);
    level_buffer.resize(level_buffer_size(level));
    z.level = static_cast<uint32_t>(level);
    z.level_buf = level_buffer.data();
    z.level_buf_size = static_cast<uint32_t>(level_buffer.size());
    z.gzip_flag = IGZIP_DEFLATE;
    z.flush = NO_FLUSH;
    input_done = finished = false;
    crc = 0;
    size = comp_size = 0;
    if (!content) {
      z.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
      z.avail_in = static_cast<uint32_t>(bytes.size());
      crc = crc32_gzip_refl(crc, z.next_in, z.avail_in);
      size = bytes.size();
      input_done = true;
    }
    return true;
  }

  zip_int64_t read(void* data, zip_uint64_t len) {
    z.next_out = static_cast<uint8_t*>(data);
    z.avail_out = static_cast<uint32_t>(std::min<zip_uint64_t>(len, UINT32_MAX));
    const uint32_t room = z.avail_out;
    while (z.avail_out > 0 && !finished) {
      if (z.avail_in == 0 && !input_done) {
        in.resize(kChunk);
        auto n = content->read_some(in.data(), in.size());
        if (!n) return fail(ZIP_ER_READ, n.error(), EIO), -1;
        if (*n == 0) input_done = true;
        crc = crc32_gzip_refl(crc, in.data(), *n);
        size += *n;
        if (on_read) on_read(size);
        z.next_in = in.data();
        z.avail_in = static_cast<uint32_t>(*n);
      }
      z.end_of_stream = input_done ? 1 : 0;
      if (isal_deflate(&z) != COMP_OK) return fail(ZIP_ER_INTERNAL, 0), -1;
      if (z.internal_state.state == ZSTATE_END) finished = true;
    }
    const zip_uint64_t produced = room - z.avail_out;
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

  // The replacement is streamed in pieces of this size: large enough that
  // ISA-L's fast paths see whole blocks.
  static constexpr size_t kChunk = 1 << 16;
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

zip_source_t* deflating_source(File& content, int level, zip_error_t* error,
                               std::function<void(uint64_t bytes_read)> on_read) {
  auto* state = new DeflatingSource();
  state->content = &content;
  state->on_read = std::move(on_read);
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
