// The glue between our File and libzip: a libzip source that reads through
// the file, an owning archive handle, and libzip errors as ContainerErrors.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <zip.h>

#include "tkfd/file.hpp"
#include "tkfd/result.hpp"

namespace tkfd {

class ZipArchive {
 public:
  // Opens libzip over `file`; the file is kept alive (and closed, if owned)
  // after libzip is done with it.
  static Result<std::unique_ptr<ZipArchive>> open(File file);
  ~ZipArchive();
  zip_t* get() const { return archive_; }

 private:
  ZipArchive() = default;
  File file_;
  zip_t* archive_ = nullptr;
};

// A read-only, seekable libzip source over an open descriptor. Reads use
// pread, so the source never disturbs anyone's file position.
zip_source_t* file_read_source(int fd, zip_error_t* error);

// A libzip source that reads an existing archive from `source_fd` and
// writes the archive libzip builds into `output_fd`, both through large
// buffers because libzip moves data in 8 KiB pieces.
zip_source_t* rewrite_source(int source_fd, int output_fd, zip_error_t* error);

// A libzip source of raw deflate data at `level`, compressed here from a
// file read once from its position to its end, or from bytes in memory
// that must outlive the source. libzip stores such data as it is, so the
// level is ours (libzip would pick its own when a member keeps its method).
zip_source_t* deflating_source(File& content, int level, zip_error_t* error);
zip_source_t* deflating_source(std::string_view bytes, int level, zip_error_t* error);

// libzip's error categories in the library's terms. `method` is the
// member's compression method, for the "not compiled in" case.
ContainerError convert_zip_error(const zip_error_t* error, std::optional<uint16_t> method = std::nullopt);

}  // namespace tkfd
