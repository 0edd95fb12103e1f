// The second reading of every member that ZIP tools make: its local header,
// and the data descriptor after its data. Streaming readers (bsdtar reading
// a pipe, Java's ZipInputStream, browsers) see nothing else, so both must
// say what the central directory says, and the members' bytes must follow
// each other with nothing in between.
#pragma once

#include <cstdint>
#include <vector>

#include "tkfd/file.hpp"
#include "tkfd/result.hpp"

namespace tkfd {

struct CentralEntry;

// Checks each entry's local header and data descriptor against its central
// record and sets its `data_offset`; then that the members' bytes tile the
// archive from its start to the central directory at `cd_offset`.
Result<void> check_local_headers(File& source, std::vector<CentralEntry>& entries, uint64_t cd_offset,
                                 uint64_t length);

}  // namespace tkfd
