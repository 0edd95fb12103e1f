/*
 * Keeps the error and the read position that libzip callback sources need, and answers the
 * commands they share. Failures are stored in SourceState, where libzip fetches them with its
 * error command. ReadSide::open() has to run before seek(), because it sets the size that bounds a
 * seek and puts the position back to 0. The state is deleted by libzip's free command, or by
 * create_source when no source could be made.
 */
#include "zip_source_common.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace tkfd {

SourceState::SourceState() { zip_error_init(&error); }
SourceState::~SourceState() { zip_error_fini(&error); }

bool SourceState::fail(int code, int system_error) {
  zip_error_set(&error, code, system_error);
  return false;
}

bool SourceState::fail(int code, const ContainerError& e, int fallback) {
  const IoError* io = e.io();
  // A system code of 0 counts as none, so the fallback is used for that too.
  return fail(code, io && io->os_code() ? io->os_code() : fallback);
}

std::optional<zip_int64_t> common_command(SourceState* s, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      delete s;
      return 0;
    default: return std::nullopt;
  }
}

zip_source_t* create_source(zip_source_callback callback, SourceState* state, zip_error_t* error) {
  zip_source_t* source = zip_source_function_create(callback, state, error);
  if (!source) delete state;
  return source;
}

bool ReadSide::open(SourceState& s) {
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) return s.fail(ZIP_ER_OPEN, errno);
  size = static_cast<uint64_t>(st.st_size);
  offset = 0;
  return true;
}

zip_int64_t ReadSide::stat(SourceState& s, void* data, zip_uint64_t len) {
  auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s.error);
  if (!st) return -1;
  struct stat fst;
  if (::fstat(file.fd(), &fst) != 0) return s.fail(ZIP_ER_READ, errno), -1;
  zip_stat_init(st);
  st->size = static_cast<uint64_t>(fst.st_size);
  st->valid |= ZIP_STAT_SIZE;
  return sizeof(*st);
}

zip_int64_t ReadSide::seek(SourceState& s, void* data, zip_uint64_t len) {
  zip_int64_t pos = zip_source_seek_compute_offset(offset, size, data, len, &s.error);
  if (pos < 0) return -1;
  offset = static_cast<uint64_t>(pos);
  return 0;
}

}  // namespace tkfd
