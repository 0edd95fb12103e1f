#include "tkfd/save.hpp"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "tkfd/container.hpp"
#include "tkfd/staged.hpp"

namespace tkfd {

Result<SaveReport> commit_if_conformant(StagedFile staged) {
  TKFD_ASSIGN_OR_RETURN(File written, rewind_staged(staged));
  TKFD_ASSIGN_OR_RETURN(const Verdict verdict, check_conformance(std::move(written), kAppMetadataLimit));
  if (!verdict.is_conformant()) {
    SaveReport refused;
    refused.read_back_failure = verdict;
    return refused;
  }
  TKFD_ASSIGN_OR_RETURN(const Committed committed, commit_staged(std::move(staged)));
  SaveReport report;
  report.unflushed = committed.unflushed;
  return report;
}

Result<SaveReport> save_container(const std::string& path, const MetadataChange& change,
                                  const std::optional<std::string>& replacement_path,
                                  const std::optional<FileIdentity>& expected_source,
                                  PayloadProgress on_payload_read) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return IoError::from_errno(errno);
  const std::string canonical = resolved;

  TKFD_ASSIGN_OR_RETURN(File source, File::open_read(path));
  struct stat st;
  if (::fstat(source.fd(), &st) != 0) return IoError::from_errno(errno);
  TKFD_ASSIGN_OR_RETURN(const FileIdentity read, identify(source));
  if (expected_source && read != *expected_source) {
    SaveReport changed;
    changed.source_changed = true;
    return changed;
  }

  TKFD_ASSIGN_OR_RETURN(StagedFile staged, stage_file(canonical, true, st.st_mode));
  staged.origin_source = canonical;
  staged.owner = FileOwner{st.st_uid, st.st_gid};
  // What someone else writes or puts at the path meanwhile must not be lost
  // under this save's result.
  staged.expected_target = read;

  // The new payload's reading is most of a save that has one; without one,
  // most of it is copying the old payload into the new file.
  std::optional<PayloadReplacement> replacement;
  PayloadProgress on_written;
  if (replacement_path) {
    TKFD_ASSIGN_OR_RETURN(replacement, replacement_from_path(*replacement_path));
    replacement->on_read = std::move(on_payload_read);
  } else {
    on_written = std::move(on_payload_read);
  }
  TKFD_TRY(write_container(source, change, std::move(replacement), staged.handle(), std::move(on_written)));

  return commit_if_conformant(std::move(staged));
}

}  // namespace tkfd
