#include "extra_fields.hpp"

#include <cstdio>
#include <string>

#include "end_records.hpp"

namespace tkfd {

Result<void> refuse_second_name(uint16_t id) {
  if (id != zip_record::kUnicodePathExtra) return {};
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", zip_record::kUnicodePathExtra);
  return not_zip(std::string("a member carries extra field ") + text +
                 ", which replaces the name recorded for it; a container's members are named once (SPEC 2.1)");
}

}  // namespace tkfd
