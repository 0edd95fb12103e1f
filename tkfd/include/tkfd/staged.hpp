// Files that must appear at their destination whole or not at all: content
// goes into a temporary file beside the destination, one without a name where
// the file system allows (so that not even a killed process leaves it
// behind), and only commit_staged puts it into place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tkfd/file.hpp"
#include "tkfd/result.hpp"

namespace tkfd {

// What tells a file apart from another one put at the same path, and from
// itself after a change.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtime_seconds = 0;
  int64_t mtime_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of an open file.
Result<FileIdentity> identify(const File& file);

// Who a file belongs to.
struct FileOwner {
  uint32_t user = 0;
  uint32_t group = 0;
};

// A file put in place. Its folder's entry for it may not have reached the
// disk yet: then `unflushed` is the error of the folder's flush, and a power
// cut may still undo the commit.
struct Committed {
  std::optional<IoError> unflushed;
};

// A temporary file beside its destination, committed by one link or rename,
// deleted when dropped. The destination's directory is held open from staging on:
// the temporary file is made, renamed and deleted relative to it, so it
// never escapes to wherever a moved folder's path leads meanwhile.
class StagedFile {
 public:
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // Deletes the temporary file unless it was committed.
  ~StagedFile();

  // The destination as the caller gave it.
  const std::string& target() const { return target_; }
  // The temporary file's name: absolute, so that a later change of the
  // current directory does not matter. Empty when the file has no name
  // before its commit.
  const std::string& temporary_path() const { return temporary_; }
  // Open for reading and writing.
  File& handle() { return handle_; }
  // A full st_mode value; only its permission bits are applied on commit.
  uint32_t mode() const { return mode_; }
  bool replace() const { return replace_; }

  // A file whose extended attributes of the user namespace (the origin marks
  // among them) commit_staged copies onto the staged file.
  std::optional<std::string> origin_source;
  // The owner and group commit_staged gives the file, where the process may.
  // Where it may not, the file loses its setuid bit (and setgid bit) rather
  // than keep it under another owner (group).
  std::optional<FileOwner> owner;
  // The file the target must still be when commit_staged renames onto it.
  // Anything else there, or nothing, fails the commit and replaces nothing.
  std::optional<FileIdentity> expected_target;

 private:
  friend Result<StagedFile> stage_file(const std::string& target, bool replace, std::optional<uint32_t> mode);
  friend Result<Committed> commit_staged(StagedFile&& staged);

  StagedFile(std::string target, std::string directory_path, File directory, std::string destination_name,
             std::string temporary_name, File handle, bool replace);
  void discard() noexcept;
  // Leaves the list of temporary files that abandon_staged_files removes.
  void unlist() noexcept;

  std::string target_;
  // The target's directory, absolute, resolved against the directory that
  // was current when staging; the commit refuses to go ahead when this path
  // no longer leads to `directory_`.
  std::string directory_path_;
  File directory_;
  // The names, inside `directory_`, of the target and the temporary file.
  std::string destination_name_;
  std::string temporary_name_;
  std::string temporary_;  // the full path; empty once committed, discarded or moved from
  File handle_;
  uint32_t mode_ = 0;
  bool replace_ = false;
  // Neither committed, discarded nor moved from.
  bool live_ = false;
  // This file's place in the list abandon_staged_files reads, if it got one.
  int slot_ = -1;
};

// Creates an unnamed file in the target's directory or, where the file system
// cannot make one, ".tmp" plus 6 random characters there. Without `mode`,
// the mode a new file gets in that directory is learned without leaving
// anything behind.
Result<StagedFile> stage_file(const std::string& target, bool replace, std::optional<uint32_t> mode);
// A File lending the staged handle, positioned at offset 0.
Result<File> rewind_staged(StagedFile& staged);
// Copies the attributes of origin_source, applies owner and mode, flushes
// the content to stable storage, puts the temporary file in place under the
// target's name and flushes the directory, so that a committed file survives
// a power cut. Refuses when the target's directory path no longer leads to
// the directory it was staged in, and never replaces a device, a named pipe
// or a socket. Any failure before the file is in place deletes it; when only
// the last flush fails, the file is in place and the commit succeeds with
// that failure as its `unflushed`.
Result<Committed> commit_staged(StagedFile&& staged);

// The sentence refusing to replace `target`, a file of type `st_mode` that
// is not a regular file.
IoError not_replaceable(const std::string& target, uint32_t st_mode);

// For tests: stage only named temporary files, as on a file system that
// cannot make unnamed ones.
void stage_named_only(bool named);

// For a program that ends on a signal: deletes the temporary file of every
// staged file whose commit has not begun. Safe to call in a signal handler.
// True when this process has not committed a staged file and is not
// committing one, so that nothing was replaced.
bool abandon_staged_files() noexcept;

}  // namespace tkfd
