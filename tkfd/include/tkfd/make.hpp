// Making a new container from a payload file, as safely as a save: the
// container is written beside its destination, read back, and renamed into
// place only when it is conformant.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tkfd/result.hpp"
#include "tkfd/save.hpp"

namespace tkfd {

// The metadata a container gets when none is given; payload.file is filled
// in with the payload's name.
inline constexpr std::string_view kDefaultMetadata = "tuckfold_version = \"1.0\"\n\n[payload]\nfile = \"\"\n";

// The file name a new container for `payload_path` is offered under: the
// payload's own name with ".tkfd" added. None when the path has no name.
std::optional<std::string> container_name_for(const std::string& payload_path);

// Makes the container `target` holding the file at `payload_path` under its
// own name and `metadata_text` (kDefaultMetadata when none) with payload.file
// set to that name, formatting and comments kept. An existing target is
// replaced only when `replace` is set, and only when it is a regular file or
// a symbolic link. The payload's origin marks travel to
// the container; the container gets the mode a new file gets beside it.
// `on_payload_read` follows the reading of the payload.
Result<SaveReport> make_container(const std::string& payload_path, const std::optional<std::string>& metadata_text,
                                  const std::string& target, bool replace, PayloadProgress on_payload_read = {});

}  // namespace tkfd
