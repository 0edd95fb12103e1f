/*
 * Gives libzip a read-only source over a file descriptor. Each command goes first to the handlers
 * shared with other sources, and only what they leave unanswered reaches the switch here.
 */
#include "zip_source_common.hpp"
#include "zip_sources.hpp"

namespace tkfd {

namespace {

struct ReadSource : SourceState {
  ReadSide in;

  zip_int64_t read(void* data, zip_uint64_t len) {
    // Reads at the source's own offset and advances it by what arrived, so a short read resumes at
    // the right byte and 0 tells libzip the data has ended.
    auto n = in.file.read_at(data, static_cast<size_t>(len), in.offset);
    if (!n) return fail(ZIP_ER_READ, n.error(), EIO), -1;
    in.offset += *n;
    return static_cast<zip_int64_t>(*n);
  }
};

zip_int64_t read_source_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<ReadSource*>(state);
  if (auto answer = common_command(s, data, len, cmd)) return *answer;
  if (auto answer = read_command(s, data, len, cmd)) return *answer;
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      // The -1 ends the variadic list.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default: return s->fail(ZIP_ER_OPNOTSUPP, 0), -1;
  }
}

}  // namespace

zip_source_t* file_read_source(int fd, zip_error_t* error) {
  auto* state = new ReadSource();
  // The descriptor must stay open for as long as libzip uses the source.
  state->in.file = File::lend(fd);
  return create_source(read_source_callback, state, error);
}

}  // namespace tkfd
