// What a member's central record and its local header both carry and both
// must pass: the extra field blocks after its name, walked one block at a
// time, and the version needed to extract it.
#pragma once

#include <cstdint>
#include <string>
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

// Refuses a "version needed to extract" above the highest readers accept.
Result<void> refuse_version_needed(uint16_t version, const std::string& name);

}  // namespace tkfd
