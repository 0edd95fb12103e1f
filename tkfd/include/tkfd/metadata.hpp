// The metadata member: a format-preserving TOML document, the two values the
// format requires from it, and the payload naming rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tkfd/result.hpp"
#include "tomledit/tomledit.hpp"

namespace tkfd {

using MetadataDocument = tomledit::Document;

inline constexpr std::string_view kMetadataName = "tuckfold.metadata.toml";
inline constexpr std::string_view kVersionKey = "tuckfold_version";
inline constexpr std::string_view kPayloadFileKey = "payload.file";

struct ParsedMetadata {
  MetadataDocument document;
  std::string version;       // the text of tuckfold_version
  std::string payload_file;  // the text of payload.file
};

// UTF-8, TOML, then tuckfold_version and payload.file as strings.
Result<ParsedMetadata> parse_metadata(std::string_view bytes);
// Only the first two checks: the bytes are UTF-8 and the text is TOML.
Result<MetadataDocument> parse_metadata_document(std::string_view bytes);

// The first payload naming rule that `name` breaks, if any.
std::optional<PayloadNameError> check_payload_name(std::string_view name);

// The name a payload file is stored under: the composed Unicode form (NFC)
// of its name on disk, which is how ZIP tools on every system unpack it
// (bsdtar composes a decomposed name). A name that is not UTF-8 is returned
// as it is.
std::string stored_payload_name(std::string_view file_name);

// Sets the string at a dotted key path, creating missing tables and keeping
// the formatting around a value it replaces.
Result<void> set_string(MetadataDocument& document, std::string_view dotted_path, std::string_view text);
// The rendered text of a copy of `document` with payload.file set to `name`.
Result<std::string> with_payload_file(const MetadataDocument& document, std::string_view name);
std::string render_metadata(const MetadataDocument& document);

}  // namespace tkfd
