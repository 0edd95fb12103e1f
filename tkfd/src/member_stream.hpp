// The member stream's decoder: a member's raw data read through libzip, as
// stored or compressed, and decoded here (ISA-L inflate and CRC-32).
#pragma once

#include <cstdint>
#include <zip.h>

#include "tkfd/container.hpp"

namespace tkfd {

// Opens member `index` of `archive` for reading. `declared` is its declared
// uncompressed size; `bound`, at least `declared`, is how many bytes the
// stream hands out before more data is a failure. The caller has refused
// encrypted members and methods other than stored and deflate already.
Result<MemberStream> open_member_stream(zip_t* archive, uint64_t index, uint64_t declared, uint64_t bound);

}  // namespace tkfd
