#include "tkfd/entry_kind.hpp"

#include <cstdio>

#include "zip_records.hpp"

namespace tkfd {

std::string EntryKind::phrase() const {
  switch (type) {
    case RegularFile: return "a regular file";
    case Directory: return "a directory entry";
    case Symlink: return "a symbolic link entry";
    case Other: break;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "an entry of type 0o%o", file_type);
  return buf;
}

EntryKind entry_kind(uint32_t attributes, uint8_t host) {
  using namespace zip_record;
  const uint32_t mode = attributes >> kUnixModeShift;
  if (mode == 0) {
    // No Unix mode: MS-DOS attributes still tell a directory from a file
    // under every host whose attributes 7-Zip or Go read as MS-DOS ones
    // (MS-DOS, OS/2 HPFS, TOPS-20, NTFS, VFAT); other systems say nothing,
    // which reads as a file.
    const bool msdos_attributes = host == kHostMsDos || host == kHostOs2 || host == kHostTops20 ||
                                  host == kHostNtfs || host == kHostVfat;
    const bool directory = msdos_attributes && (attributes & kMsDosDirectoryBit) != 0;
    return {directory ? EntryKind::Directory : EntryKind::RegularFile};
  }
  const uint32_t type = (mode >> kUnixTypeShift) & kUnixTypeMask;
  switch (type) {
    case kUnixNoType:
    case kUnixRegular: return {EntryKind::RegularFile};
    case kUnixDirectory: return {EntryKind::Directory};
    case kUnixSymlink: return {EntryKind::Symlink};
    default: return {EntryKind::Other, type};
  }
}

}  // namespace tkfd
