// Writing a new container from an existing one: unchanged members copied as
// stored, the metadata member rewritten, the payload replaced. New data is
// deflated on worker threads, one per core, which end before a write returns:
// the library's only threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "tkfd/file.hpp"
#include "tkfd/metadata.hpp"
#include "tkfd/result.hpp"

namespace tkfd {

// The writer reads its source with a larger metadata allowance than the
// application's other openings.
inline constexpr uint64_t kWriterMetadataLimit = 1048576;

// What happens to the metadata member.
namespace metadata_change {
struct Unchanged {};
struct Text { std::string text; };
struct Document { MetadataDocument document; };
}  // namespace metadata_change
using MetadataChange = std::variant<metadata_change::Unchanged, metadata_change::Text, metadata_change::Document>;

// Told how many bytes have been handled so far (of a new payload read, or of
// a container written), as they are, so that a caller on another thread can
// show how far a save is.
using PayloadProgress = std::function<void(uint64_t bytes_read)>;

struct PayloadReplacement {
  std::string name;  // the member name the new payload is stored under
  File content;      // read once from its start to its end
  PayloadProgress on_read;
};

// The replacement named after the last component of `path`, opened for reading.
Result<PayloadReplacement> replacement_from_path(const std::string& path);

// Writes the new container into `output`, an empty writable seekable file at
// its start. `source` is lent and never changed. `on_written` is told the
// bytes written into `output` so far, as they are written.
Result<void> write_container(File& source, const MetadataChange& change, std::optional<PayloadReplacement> replacement,
                             File& output, PayloadProgress on_written = {});

// Writes a container that holds only `metadata_text` and `payload`, in that
// order, with the settings of a replacement payload, into `output` (empty,
// writable, seekable, at its start). The text must parse, declare the
// implemented version and name the payload exactly.
Result<void> write_new_container(std::string_view metadata_text, PayloadReplacement payload, File& output);

}  // namespace tkfd
