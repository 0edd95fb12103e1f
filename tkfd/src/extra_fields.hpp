// The extra field blocks after a member's name, in its central record and
// in its local header alike: walked one block at a time, with the rule that
// applies to both readings.
#pragma once

#include <cstdint>
#include <string_view>

#include "tkfd/result.hpp"
#include "zip_records.hpp"

namespace tkfd {

// Calls `visit(id, body)` for each block of `extra` in order; a last block
// cut short gets what bytes there are.
template <class Visit>
Result<void> for_each_extra_field(std::string_view extra, Visit visit) {
  for (zip_record::Cursor blocks(extra); blocks.remaining() >= 4;) {
    const uint16_t id = blocks.u16();
    zip_record::Cursor body = blocks.sub(blocks.u16());
    TKFD_TRY(visit(id, body));
  }
  return {};
}

// Refuses the extra field block that gives a member a second name.
Result<void> refuse_second_name(uint16_t id);

}  // namespace tkfd
