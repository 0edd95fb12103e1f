// Saving a container safely: write a complete new container beside the old
// one, read it back, and rename it into place only when it is conformant.
#pragma once

#include <optional>
#include <string>

#include "tkfd/verdict.hpp"
#include "tkfd/result.hpp"
#include "tkfd/staged.hpp"
#include "tkfd/writer.hpp"

namespace tkfd {

struct SaveReport {
  // Empty when the new file was committed; otherwise the verdict that the
  // read-back gave, and the old file is untouched.
  std::optional<Verdict> read_back_failure;
  // The path no longer named the file the caller had read: nothing was
  // written and the file is untouched.
  bool source_changed = false;
  // The new file is in place, but its folder could not be flushed to disk
  // (this error), so a power cut may still undo the save.
  std::optional<IoError> unflushed;
  bool saved() const { return !read_back_failure.has_value() && !source_changed; }
};

// Reads the staged container back and puts it in place only when it reads
// conformant; otherwise the staged file is dropped and the verdict returned.
Result<SaveReport> commit_if_conformant(StagedFile staged);

// Saves `path` with the metadata change and an optional replacement payload
// file. Mode, owner and group (where the process may set them) and the
// extended attributes of the user namespace, origin marks among them, carry
// over to the new file. When the path no longer names the file that was
// read by the time the new one is ready, nothing is replaced. With
// `expected_source`, the identity of the file as the caller read it earlier,
// a file that is no longer that one is reported as source_changed before
// anything is written, so that edits made to the old content do not land
// on another program's new one. `on_payload_read` follows the reading of
// the replacement payload or, without one, the bytes of the new file written.
Result<SaveReport> save_container(const std::string& path, const MetadataChange& change,
                                  const std::optional<std::string>& replacement_path,
                                  const std::optional<FileIdentity>& expected_source = std::nullopt,
                                  PayloadProgress on_payload_read = {});

}  // namespace tkfd
