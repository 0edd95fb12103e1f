// libzip sources of our own, one file each: reading an archive through an
// open descriptor, rewriting an archive into an output file, and deflating
// new content.
#pragma once

#include <functional>
#include <string_view>
#include <zip.h>

#include "tkfd/file.hpp"
#include "tkfd/stop_request.hpp"

namespace tkfd {

// A read-only, seekable libzip source over an open descriptor. Reads use
// pread, so the source never disturbs anyone's file position.
zip_source_t* file_read_source(int fd, zip_error_t* error);

// A libzip source that reads an existing archive from `source_fd` and
// writes the archive libzip builds into `output_fd`, both through large
// buffers because libzip moves data in 8 KiB pieces. `on_written` is told
// the bytes written so far as they reach the output. Asked, `stop` fails the
// next write.
zip_source_t* rewrite_source(int source_fd, int output_fd, zip_error_t* error,
                             std::function<void(uint64_t)> on_written = {}, const StopRequest* stop = nullptr);

// A libzip source of raw deflate data at `level`, compressed here from a
// file read once from its position to its end, or from bytes in memory
// that must outlive the source. libzip stores such data as it is, so the
// level is ours (libzip would pick its own when a member keeps its method).
zip_source_t* deflating_source(File& content, int level, zip_error_t* error,
                               std::function<void(uint64_t bytes_read)> on_read = {},
                               const StopRequest* stop = nullptr);
zip_source_t* deflating_source(std::string_view bytes, int level, zip_error_t* error);

}  // namespace tkfd
