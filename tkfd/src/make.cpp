#include "tkfd/make.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "tkfd/container.hpp"
#include "tkfd/display_text.hpp"
#include "tkfd/path_name.hpp"
#include "tkfd/staged.hpp"
#include "tkfd/writer.hpp"

namespace tkfd {

namespace {

// The metadata text with payload.file naming the payload, refused when the
// container's own read-back would refuse it for its size.
Result<std::string> metadata_for(std::string_view text, std::string_view payload_name) {
  TKFD_ASSIGN_OR_RETURN(const MetadataDocument document, parse_metadata_document(text));
  TKFD_ASSIGN_OR_RETURN(std::string named, with_payload_file(document, payload_name));
  if (named.size() > kAppMetadataLimit) {
    return ContainerError(limitation::MetadataTooLarge{kAppMetadataLimit, named.size()});
  }
  return named;
}

}  // namespace

std::optional<std::string> container_name_for(const std::string& payload_path) {
  auto name = last_component(payload_path);
  if (!name) return std::nullopt;
  return *name + ".tkfd";
}

Result<SaveReport> make_container(const std::string& payload_path, const std::optional<std::string>& metadata_text,
                                  const std::string& target, bool replace, PayloadProgress on_payload_read) {
  TKFD_ASSIGN_OR_RETURN(PayloadReplacement payload, replacement_from_path(payload_path));
  payload.on_read = std::move(on_payload_read);
  TKFD_ASSIGN_OR_RETURN(const std::string text,
                        metadata_for(metadata_text ? std::string_view(*metadata_text) : kDefaultMetadata, payload.name));
  // Refused before the payload is compressed rather than at the rename.
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0) {
    if (!replace) return IoError::custom(IoKind::AlreadyExists, shown_path(target) + " exists");
    // Only a file (or a link, which the new file replaces, not what it
    // leads to) gives way: never a device, a pipe, a socket or a folder.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return not_replaceable(target, st.st_mode);
  }

  TKFD_ASSIGN_OR_RETURN(StagedFile staged, stage_file(target, replace, std::nullopt));
  // Marks are read from the file itself, not from a link that leads to it.
  char resolved[PATH_MAX];
  if (::realpath(payload_path.c_str(), resolved)) staged.origin_source = std::string(resolved);
  TKFD_TRY(write_new_container(text, std::move(payload), staged.handle()));

  return commit_if_conformant(std::move(staged));
}

}  // namespace tkfd
