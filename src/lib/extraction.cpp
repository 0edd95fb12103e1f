#include "lib/extraction.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <utility>

#include "tkfd/display_text.hpp"
#include "tkfd/file.hpp"
#include "tkfd/origin_marks.hpp"
#include "tkfd/staged.hpp"

namespace tuckfold {

namespace {

// The payload is written through one buffer of a few chunks: writes four
// times larger than a chunk, while what is written still comes from the
// processor's cache (with writes of 512 KiB and more, copying into the page
// cache was measured to take two to three times longer).
constexpr size_t kWriteBuffer = 4 * kExtractionChunk;
constexpr size_t kBufferAlignment = 4096;

struct FreeAligned {
  void operator()(char* p) const { std::free(p); }
};

extraction::Failed failed(tkfd::ContainerError error) { return extraction::Failed{std::move(error)}; }

// The file as it is on disk now, not as a window may have shown it earlier.
tkfd::Result<tkfd::Container> open_afresh(const std::string& container_path) {
  TKFD_ASSIGN_OR_RETURN(tkfd::File file, tkfd::File::open_read(container_path));
  return tkfd::open_container(std::move(file), tkfd::kAppMetadataLimit);
}

// Why the payload may not replace what is at `destination`, if anything is
// there: the container itself, under any of its names, or a file that is not
// a regular file. A symbolic link is fine: the rename replaces the link and
// never touches what it points at.
std::optional<tkfd::ContainerError> refusal_of_destination(const std::string& container_path,
                                                           const std::string& destination) {
  struct stat there;
  if (::lstat(destination.c_str(), &there) != 0) return std::nullopt;
  struct stat target, container;
  if (::stat(destination.c_str(), &target) == 0 && ::stat(container_path.c_str(), &container) == 0 &&
      target.st_dev == container.st_dev && target.st_ino == container.st_ino) {
    return tkfd::IoError::custom(tkfd::IoKind::InvalidInput,
                                 tkfd::shown_path(destination) +
                                     " is the container being extracted, and extracting onto it would replace the "
                                     "container with its payload");
  }
  if (S_ISREG(there.st_mode) || S_ISLNK(there.st_mode)) return std::nullopt;
  // What renaming a file over a directory would have said.
  if (S_ISDIR(there.st_mode)) return tkfd::IoError::from_errno(EISDIR);
  return tkfd::IoError::custom(tkfd::IoKind::InvalidInput,
                               tkfd::shown_path(destination) + " is " + tkfd::file_type_phrase(there.st_mode) +
                                   ", and an extraction replaces only a regular file");
}

}  // namespace

ExtractionOutcome extract_payload(tkfd::Container& container, const std::string& container_path,
                                  const std::string& destination, std::shared_ptr<ExtractionControl> control) {
  if (!container.payload_index()) {
    return failed(tkfd::limitation::VersionNotImplemented{container.declared_version()});
  }
  auto stream = container.open_payload();
  if (!stream) return failed(std::move(stream).error());

  if (auto refused = refusal_of_destination(container_path, destination)) return failed(std::move(*refused));

  // No mode given: the probe learns what a new file gets in the destination's
  // directory, so an executable payload never comes out executable.
  auto staged = tkfd::stage_file(destination, /*replace=*/true, std::nullopt);
  if (!staged) return failed(std::move(staged).error());

  // Chunks are read one after another into the buffer, which is written
  // whole when it cannot take another chunk: fewer, larger writes, while
  // progress and the stop request still move in steps of one chunk.
  const std::unique_ptr<char, FreeAligned> buffer(static_cast<char*>(std::aligned_alloc(kBufferAlignment, kWriteBuffer)));
  if (!buffer) return failed(tkfd::IoError::custom(tkfd::IoKind::Other, "out of memory"));
  size_t filled = 0;
  if (control->cancel_requested.load(std::memory_order_relaxed)) return extraction::Stopped{};
  for (;;) {
    // A checksum mismatch or a wrong length surfaces here, on the read that reaches the end.
    auto n = stream->read(buffer.get() + filled, kExtractionChunk);
    if (!n) return failed(std::move(n).error());
    filled += *n;
    if (filled > kWriteBuffer - kExtractionChunk || (*n == 0 && filled > 0)) {
      auto written = staged->handle().write_all(buffer.get(), filled);
      if (!written) return failed(std::move(written).error());
      filled = 0;
    }
    if (*n == 0) break;
    control->bytes_written.fetch_add(*n, std::memory_order_relaxed);
    if (control->cancel_requested.load(std::memory_order_relaxed)) return extraction::Stopped{};
  }

  // Looked at again: the destination may have changed while the payload was written.
  if (auto refused = refusal_of_destination(container_path, destination)) return failed(std::move(*refused));
  // The staged file has no origin source: the marks are copied onto the
  // committed destination instead, and only there may they fail quietly.
  auto committed = tkfd::commit_staged(std::move(*staged));
  if (!committed) return failed(std::move(committed).error());
  tkfd::copy_origin_marks(container_path, destination);
  if (committed->unflushed) {
    return failed(committed->unflushed->with_prefix(tkfd::shown_path(destination) +
                                                    " is in place, but its folder could not be flushed to disk: "));
  }
  return extraction::Extracted{destination};
}

ExtractionOutcome extract_to_path(const std::string& container_path, const std::string& destination,
                                  std::shared_ptr<ExtractionControl> control) {
  auto container = open_afresh(container_path);
  if (!container) return failed(std::move(container).error());
  return extract_payload(*container, container_path, destination, std::move(control));
}

ExtractionOutcome extract_into_directory(const std::string& container_path, const std::string& directory,
                                         std::shared_ptr<ExtractionControl> control) {
  auto container = open_afresh(container_path);
  if (!container) return failed(std::move(container).error());
  // Where the version is implemented, payload.file has passed the naming
  // rules (no separators, no dot names), so the join stays in the directory;
  // for any other version extract_payload fails before creating anything.
  const std::string destination = (std::filesystem::path(directory) / container->payload_name()).string();
  return extract_payload(*container, container_path, destination, std::move(control));
}

}  // namespace tuckfold
