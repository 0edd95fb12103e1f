/*
 * Turns a forbidden extra field id or too high a version number into a not_zip error that says
 * why; everything else passes.
 */
#include "extra_fields.hpp"

#include <cstdio>
#include <string>

#include "end_records.hpp"
#include "tkfd/display_text.hpp"

namespace tkfd {

Result<void> refuse_second_name(uint16_t id) {
  if (id != zip_record::kUnicodePathExtra) return {};
  // Room for 0x, four hex digits and the terminating NUL: 7 bytes.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", zip_record::kUnicodePathExtra);
  return not_zip(std::string("a member carries extra field ") + text +
                 ", which replaces the name recorded for it; a container's members are named once (SPEC 2.1)");
}

Result<void> refuse_version_needed(uint16_t version, const std::string& name) {
  if (version <= zip_record::kMaxVersionNeeded) return {};
  // Tens are the major version, units the minor: 64 reads as 6.4.
  return not_zip("member " + quoted(name) + " needs version " + std::to_string(version / 10) + "." +
                 std::to_string(version % 10) + " of the ZIP format to be unpacked, above 6.3, so ZIP tools such as "
                 "Python's zipfile and unzip refuse it");
}

}  // namespace tkfd
