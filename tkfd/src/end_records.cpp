#include "end_records.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "zip_records.hpp"

namespace tkfd {

using namespace zip_record;

ContainerError not_zip(std::string text) { return nonconformity::NotZip{std::move(text)}; }

namespace {

constexpr const char* kEndRecord = "end of central directory record";
constexpr const char* kZip64EndRecord = "ZIP64 end of central directory record";

std::string disk_counts_differ(uint64_t here, uint64_t total) {
  return "the end of central directory record says " + std::to_string(here) + " entries on this disk and " +
         std::to_string(total) + " in total; a container is a single-disk archive";
}

ContainerError split_across_disks() {
  return not_zip("the archive is split across disks; a container is a single-disk archive");
}

// The ZIP64 end record of `length` bytes at `at` does not end at its locator.
ContainerError not_at_locator(uint64_t at, uint64_t length, uint64_t locator_at) {
  // Both come from the file; a sum past the largest offset is shown as that.
  const uint64_t end = length > UINT64_MAX - at ? UINT64_MAX : at + length;
  return not_zip(std::string("the ") + kZip64EndRecord + " runs from byte " + std::to_string(at) + " to byte " +
                 std::to_string(end) + ", but its locator starts at byte " + std::to_string(locator_at) +
                 "; the two must meet");
}

// The fields of the end record, each possibly the ZIP64 marker.
struct EndFields {
  uint16_t entries_here;
  uint16_t entries_total;
  uint32_t cd_size;
  uint32_t cd_offset;
};

// Reads the ZIP64 end record that the locator at `locator_at` points to. It
// must fill the bytes right up to the locator: readers that take the record
// from there (Python's zipfile) and those that follow the locator (libzip,
// 7-Zip) then read the same one. Nothing when its signature is wrong: the
// end record's own fields stand, as every reader then takes them.
Result<std::optional<DirectoryBounds>> read_zip64_end(File& source, uint64_t zip64_at, uint64_t locator_at,
                                                      const EndFields& end) {
  if (zip64_at > locator_at || locator_at - zip64_at != kZip64EndReadSize) {
    return not_at_locator(zip64_at, kZip64EndReadSize, locator_at);
  }
  unsigned char z[kZip64EndReadSize];
  TKFD_TRY(source.seek(static_cast<int64_t>(zip64_at), SEEK_SET));
  TKFD_TRY(source.read_exact(z, sizeof z));
  Cursor record(z, sizeof z);
  if (record.u32() != kZip64EndSignature) return std::optional<DirectoryBounds>();
  const uint64_t record_size = record.u64();
  if (record_size != kZip64EndReadSize - 12) {  // the signature and this field are not counted
    return not_at_locator(zip64_at, record_size > UINT64_MAX - 12 ? UINT64_MAX : 12 + record_size, locator_at);
  }
  record.skip(4);  // versions made by and needed
  const uint32_t this_disk = record.u32();
  const uint32_t cd_disk = record.u32();
  const uint64_t entries_here = record.u64();
  DirectoryBounds bounds;
  bounds.count = record.u64();
  bounds.size = record.u64();
  bounds.offset = record.u64();
  if (entries_here != bounds.count) return not_zip(disk_counts_differ(entries_here, bounds.count));
  if (this_disk != 0 || cd_disk != 0) return split_across_disks();

  // A reader that ignores the ZIP64 record must not find another directory.
  auto disagree = [](const char* what) {
    return not_zip(std::string("the ") + kEndRecord + " and the " + kZip64EndRecord + " give different " + what);
  };
  if ((end.entries_total != kZip64Marker16 && end.entries_total != bounds.count) ||
      (end.entries_here != kZip64Marker16 && end.entries_here != entries_here)) {
    return disagree("record counts");
  }
  if (end.cd_size != kZip64Marker32 && end.cd_size != bounds.size) return disagree("central directory sizes");
  if (end.cd_offset != kZip64Marker32 && end.cd_offset != bounds.offset) return disagree("central directory offsets");
  bounds.next_record_at = zip64_at;
  bounds.next_record = kZip64EndRecord;
  bounds.size_from = kZip64EndRecord;
  return std::optional<DirectoryBounds>(std::move(bounds));
}

}  // namespace

Result<DirectoryBounds> read_end_records(File& source, uint64_t length) {
  const size_t window = static_cast<size_t>(std::min<uint64_t>(length, kEndSearchWindow));
  std::vector<unsigned char> tail(window);
  TKFD_TRY(source.seek(static_cast<int64_t>(length - window), SEEK_SET));
  TKFD_TRY(source.read_exact(tail.data(), window));

  if (length < kEndSize) return not_zip("no end of central directory record");

  // The occurrence nearest the end of the file is the end record; no later
  // rule goes back to look for another one.
  size_t at = window - kEndSize;
  for (;;) {
    if (Cursor(&tail[at], kEndSize).u32() == kEndSignature) break;
    if (at == 0) return not_zip("no end of central directory record");
    --at;
  }
  Cursor end_record(&tail[at], kEndSize);
  end_record.skip(4);  // signature
  const uint16_t this_disk = end_record.u16();
  const uint16_t cd_disk = end_record.u16();
  EndFields end;
  end.entries_here = end_record.u16();
  end.entries_total = end_record.u16();
  end.cd_size = end_record.u32();
  end.cd_offset = end_record.u32();
  const uint16_t comment_length = end_record.u16();

  if (end.entries_here != end.entries_total) return not_zip(disk_counts_differ(end.entries_here, end.entries_total));
  if (this_disk != 0 || cd_disk != 0) return split_across_disks();
  const uint64_t record_offset = length - window + at;
  if (comment_length != window - at - kEndSize) {
    return not_zip("the end of central directory record does not end the file: it accounts for " +
                   std::to_string(record_offset + kEndSize + comment_length) + " bytes of " +
                   std::to_string(length));
  }

  DirectoryBounds bounds;
  bounds.count = end.entries_total;
  bounds.offset = end.cd_offset;
  bounds.size = end.cd_size;
  bounds.next_record_at = record_offset;
  bounds.next_record = kEndRecord;
  bounds.size_from = kEndRecord;

  // A locator right before the end record is followed whether or not the
  // end record holds the ZIP64 markers, because Python's zipfile and libzip
  // always follow it.
  Cursor locator(&tail[at] - std::min(at, kZip64LocatorSize), std::min(at, kZip64LocatorSize));
  if (locator.remaining() == kZip64LocatorSize && locator.u32() == kZip64LocatorSignature) {
    const uint32_t record_disk = locator.u32();
    const uint64_t zip64_at = locator.u64();
    const uint32_t total_disks = locator.u32();
    // unzip and Go refuse any other numbering, and Python's zipfile more than one disk.
    if (record_disk != 0 || total_disks != 1) {
      return not_zip("the ZIP64 end of central directory locator puts its record on disk " +
                     std::to_string(record_disk) + " of " + std::to_string(total_disks) +
                     "; a container is a single-disk archive, disk 0 of 1");
    }
    TKFD_ASSIGN_OR_RETURN(std::optional<DirectoryBounds> zip64,
                          read_zip64_end(source, zip64_at, record_offset - kZip64LocatorSize, end));
    if (zip64) return std::move(*zip64);
  }
  return bounds;
}

}  // namespace tkfd
