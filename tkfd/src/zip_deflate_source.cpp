#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "parallel_deflate.hpp"
#include "zip_source_common.hpp"
#include "zip_sources.hpp"

namespace tkfd {

namespace {

// Raw deflate over a file or a memory buffer, with the checksum and sizes
// reported once the input has been read to its end. The deflating itself
// runs on every core (see parallel_deflate.hpp) while this source, on the
// caller's thread, reads the input ahead and hands libzip the joined stream.
struct DeflatingSource : SourceState {
  File* content = nullptr;
  std::function<void(uint64_t)> on_read;
  std::string_view bytes;
  DeflateSettings settings;
  std::unique_ptr<ParallelDeflater> deflater;
  std::span<const unsigned char> ready;  // joined bytes not yet handed to libzip
  bool finished = false;
  uint32_t crc = 0;
  uint64_t size = 0;
  uint64_t comp_size = 0;
  std::optional<uint64_t> expected_size;
  size_t bytes_at = 0;

  bool start() {
    finished = false;
    crc = 0;
    size = comp_size = 0;
    bytes_at = 0;
    ready = {};
    deflater.reset();
    ParallelDeflater::Reader read;
    if (content) {
      read = [this](unsigned char* buffer, size_t room) -> Result<size_t> {
        TKFD_ASSIGN_OR_RETURN(const size_t n, content->read_some(buffer, room));
        size += n;
        if (on_read && n > 0) on_read(size);
        return n;
      };
    } else {
      read = [this](unsigned char* buffer, size_t room) -> Result<size_t> {
        const size_t n = std::min(room, bytes.size() - bytes_at);
        std::memcpy(buffer, bytes.data() + bytes_at, n);
        bytes_at += n;
        size += n;
        return n;
      };
    }
    deflater = std::make_unique<ParallelDeflater>(std::move(read), settings);
    return true;
  }

  zip_int64_t read(void* data, zip_uint64_t len) {
    auto* out = static_cast<unsigned char*>(data);
    zip_uint64_t produced = 0;
    while (produced < len && !finished) {
      if (ready.empty()) {
        auto next = deflater->next();
        if (!next) return fail(ZIP_ER_READ, next.error(), EIO), -1;
        if (next->empty()) {
          finished = true;
          crc = deflater->crc();
          // The workers are done with this input: let them go now.
          deflater.reset();
          break;
        }
        ready = *next;
      }
      const size_t n = static_cast<size_t>(std::min<zip_uint64_t>(len - produced, ready.size()));
      std::memcpy(out + produced, ready.data(), n);
      ready = ready.subspan(n);
      produced += n;
    }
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
};

zip_int64_t deflating_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<DeflatingSource*>(state);
  // Stopped early or read to the end: no worker outlives the reading.
  if (cmd == ZIP_SOURCE_CLOSE) s->deflater.reset();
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
  state->settings.level = level;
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
  state->settings.level = level;
  state->expected_size = bytes.size();
  return create_source(deflating_callback, state, error);
}

}  // namespace tkfd
