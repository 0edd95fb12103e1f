/*
 * Passes libzip's commands on to an inner source and notes where its reads begin. Once start() has
 * been called on the ReadWatch, each read that returns data replaces the noted offset. An inner
 * failure is copied into this source's own error, which is where libzip's error command looks.
 * Freeing the source deletes the state, and with it the inner source.
 */
#include "zip_watch_source.hpp"

#include "zip_source_common.hpp"

namespace tkfd {

namespace {

// SourceState stays the first base: libzip is given a pointer to it, which the callback casts
// straight back to the whole object.
struct WatchingSource : SourceState, ReadWatch {
  explicit WatchingSource(zip_source_t* inner) : inner(inner) {}
  ~WatchingSource() override { zip_source_free(inner); }

  // Takes on the inner source's failure as this source's own.
  zip_int64_t failed() {
    const zip_error_t* e = zip_source_error(inner);
    return fail(zip_error_code_zip(e), zip_error_code_system(e)), -1;
  }

  zip_int64_t read(void* data, zip_uint64_t len) {
    // Asked before the read, which moves the position: 30 bytes read at 4096 are noted as 4096,
    // not 4126.
    const zip_int64_t at = zip_source_tell(inner);
    if (at < 0) return failed();
    const zip_int64_t n = zip_source_read(inner, data, len);
    if (n < 0) return failed();
    // An empty read at the end of the file leaves the earlier offset standing.
    if (watching_ && n > 0) last_read_ = static_cast<uint64_t>(at);
    return n;
  }

  zip_source_t* inner;
};

zip_int64_t watching_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* w = static_cast<WatchingSource*>(state);
  // Must come before common_command, which would answer 0 and leave the inner source open.
  if (cmd == ZIP_SOURCE_CLOSE) return zip_source_close(w->inner) < 0 ? w->failed() : 0;
  if (auto answer = common_command(w, data, len, cmd)) return *answer;
  switch (cmd) {
    case ZIP_SOURCE_OPEN: return zip_source_open(w->inner) < 0 ? w->failed() : 0;
    case ZIP_SOURCE_READ: return w->read(data, len);
    case ZIP_SOURCE_SEEK: {
      auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &w->error);
      if (!args) return -1;
      return zip_source_seek(w->inner, args->offset, args->whence) < 0 ? w->failed() : 0;
    }
    case ZIP_SOURCE_TELL: {
      const zip_int64_t at = zip_source_tell(w->inner);
      return at < 0 ? w->failed() : at;
    }
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &w->error);
      if (!st) return -1;
      return zip_source_stat(w->inner, st) < 0 ? w->failed() : static_cast<zip_int64_t>(sizeof(*st));
    }
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default: return w->fail(ZIP_ER_OPNOTSUPP, 0), -1;
  }
}

}  // namespace

zip_source_t* read_watching_source(zip_source_t* inner, ReadWatch** watch, zip_error_t* error) {
  auto* state = new WatchingSource(inner);
  zip_source_t* source = create_source(watching_callback, state, error);
  // Without a source of its own, the inner one went with the state.
  if (!source) return nullptr;
  *watch = state;
  // The watch points into the state, so it ends with the source.
  return source;
}

}  // namespace tkfd
