#include "tkfd/save.hpp"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "tkfd/container.hpp"
#include "tkfd/staged.hpp"

namespace tkfd {

Result<SaveReport> save_container(const std::string& path, const MetadataChange& change,
                                  const std::optional<std::string>& replacement_path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return IoError::from_errno(errno);
  const std::string canonical = resolved;

  auto source = File::open_read(path);
  if (!source) return std::move(source).error();
  struct stat st;
  if (::fstat(source->fd(), &st) != 0) return IoError::from_errno(errno);
  auto read = identify(*source);
  if (!read) return std::move(read).error();

  auto staged = stage_file(canonical, true, st.st_mode);
  if (!staged) return std::move(staged).error();
  staged->origin_source = canonical;
  staged->owner = FileOwner{st.st_uid, st.st_gid};
  // What someone else writes or puts at the path meanwhile must not be lost
  // under this save's result.
  staged->expected_target = *read;

  std::optional<PayloadReplacement> replacement;
  if (replacement_path) {
    auto r = replacement_from_path(*replacement_path);
    if (!r) return std::move(r).error();
    replacement = std::move(*r);
  }
  TKFD_TRY(write_container(*source, change, std::move(replacement), staged->handle()));

  auto written = rewind_staged(*staged);
  if (!written) return std::move(written).error();
  auto verdict = check_conformance(std::move(*written), kAppMetadataLimit);
  if (!verdict) return std::move(verdict).error();
  if (!verdict->is_conformant()) return SaveReport{*verdict};
  TKFD_TRY(commit_staged(std::move(*staged)));
  return SaveReport{};
}

}  // namespace tkfd
