// What a member is (a regular file, a directory, a symbolic link, ...), as
// its external attributes and the system that made it describe it.
#pragma once

#include <cstdint>
#include <string>

namespace tkfd {

// Member kinds as derived from a member's Unix mode.
struct EntryKind {
  enum Type { RegularFile, Directory, Symlink, Other } type = RegularFile;
  uint32_t file_type = 0;  // bits 12..15 of the mode, meaningful for Other
  std::string phrase() const;
  bool operator==(const EntryKind&) const = default;
};

// The kind that a member's external attributes and host system describe.
EntryKind entry_kind(uint32_t external_attributes, uint8_t host_system);

}  // namespace tkfd
