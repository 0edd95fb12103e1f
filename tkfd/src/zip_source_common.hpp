// What the libzip sources of this library share: the error libzip asks a
// source for, the commands every source answers alike, and the reading side
// of a source over an open file.
#pragma once

#include <cstdint>
#include <optional>
#include <zip.h>

#include "tkfd/error.hpp"
#include "tkfd/file.hpp"

namespace tkfd {

// Reads and writes of files behind a source go in blocks of this size.
inline constexpr size_t kIoBlock = 1 << 20;

// What every source keeps for libzip: the error of its last failure.
struct SourceState {
  SourceState();
  virtual ~SourceState();
  SourceState(const SourceState&) = delete;
  SourceState& operator=(const SourceState&) = delete;

  // Records the failure and returns false, for `return fail(...)` in a bool
  // function and `return fail(...), -1` in a command.
  bool fail(int code, int system_error);
  // Records a library failure under libzip's `code`, with its system error
  // number, or `fallback` for a failure of our own.
  bool fail(int code, const ContainerError& error, int fallback);

  zip_error_t error;
};

// Answers the commands that every source handles alike (close, error, free);
// nullopt for the rest.
std::optional<zip_int64_t> common_command(SourceState* s, void* data, zip_uint64_t len, zip_source_cmd_t cmd);

// The libzip source over `callback`; the state is deleted if there is none.
zip_source_t* create_source(zip_source_callback callback, SourceState* state, zip_error_t* error);

// The reading half of a source over an open file: a position of its own,
// so the file's position is never disturbed.
struct ReadSide {
  File file;
  uint64_t offset = 0;
  uint64_t size = 0;

  bool open(SourceState& s);
  zip_int64_t stat(SourceState& s, void* data, zip_uint64_t len);
  zip_int64_t seek(SourceState& s, void* data, zip_uint64_t len);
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

}  // namespace tkfd
