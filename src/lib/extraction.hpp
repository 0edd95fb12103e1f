// Copying a container's payload out into an ordinary file: all or nothing,
// with progress and cancellation shared with the thread that asked for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "tkfd/container.hpp"
#include "tkfd/error.hpp"

namespace tuckfold {

// Shared by the thread that asks for an extraction and the worker that runs
// it; either may outlive the other, so both hold it through a shared_ptr.
struct ExtractionControl {
  // Payload bytes written so far; only the worker adds to it.
  std::atomic<uint64_t> bytes_written{0};
  // Set by the asking thread, never cleared; the worker stops within one chunk.
  std::atomic<bool> cancel_requested{false};
};

namespace extraction {
// The payload now exists at `destination`.
struct Extracted {
  std::string destination;
};
// The user asked to stop; nothing was left at the destination.
struct Stopped {};
// The error that ended the extraction; nothing was left at the destination.
struct Failed {
  tkfd::ContainerError error;
};
}  // namespace extraction

using ExtractionOutcome = std::variant<extraction::Extracted, extraction::Stopped, extraction::Failed>;

// The size of every read from the payload and of the one buffer used.
inline constexpr size_t kExtractionChunk = 65536;

// Opens the container at `container_path` afresh and extracts its payload to
// exactly `destination`, replacing a file that is there. `control` must not
// be null.
ExtractionOutcome extract_to_path(const std::string& container_path, const std::string& destination,
                                  std::shared_ptr<ExtractionControl> control);

// Like extract_to_path, with the destination being `directory` joined with
// the payload.file of the container as it is on disk now.
ExtractionOutcome extract_into_directory(const std::string& container_path, const std::string& directory,
                                         std::shared_ptr<ExtractionControl> control);

// The routine behind both: streams the payload of an opened container into a
// staged file beside `destination` and renames it into place once the stream
// has verified the checksum. The result gets the mode a new file gets in the
// destination's directory, never the archive's permission bits, and the
// origin marks of `container_path`. It never replaces the container itself
// (under any of its names) nor anything at `destination` that is not a
// regular file or a symbolic link; a symbolic link is replaced, not followed.
ExtractionOutcome extract_payload(tkfd::Container& container, const std::string& container_path,
                                  const std::string& destination, std::shared_ptr<ExtractionControl> control);

}  // namespace tuckfold
