// The glue between our File and libzip: an owning archive handle that reads
// through the file, and libzip errors as ContainerErrors.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <zip.h>

#include "tkfd/file.hpp"
#include "tkfd/result.hpp"

namespace tkfd {

class ReadWatch;

class ZipArchive {
 public:
  // Opens libzip over `file`; the file is kept alive (and closed, if owned)
  // after libzip is done with it.
  static Result<std::unique_ptr<ZipArchive>> open(File file);
  ~ZipArchive();
  zip_t* get() const { return archive_; }
  // The file libzip reads, for reading member data directly.
  const File& file() const { return file_; }

  // libzip does not say where it finds a member; watching where it reads
  // the file does. Forgets earlier reads and starts noting new ones.
  void watch_reads();
  // Where the latest read since watch_reads() started, if there was one.
  std::optional<uint64_t> last_read_offset() const;

 private:
  ZipArchive() = default;
  File file_;
  zip_t* archive_ = nullptr;
  ReadWatch* watch_ = nullptr;  // owned by libzip's source chain, which outlives every use here
};

// libzip's error categories in the library's terms. `method` is the
// member's compression method, for the "not compiled in" case.
ContainerError convert_zip_error(const zip_error_t* error, std::optional<uint16_t> method = std::nullopt);

}  // namespace tkfd
