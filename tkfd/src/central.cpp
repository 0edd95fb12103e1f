#include "tkfd/central.hpp"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "text.hpp"
#include "zip_records.hpp"
#include "tkfd/display_text.hpp"

namespace tkfd {

namespace {

using namespace zip_record;

ContainerError not_zip(std::string text) { return nonconformity::NotZip{std::move(text)}; }

// The ZIP64 values of a central record replace those of its fields that hold
// the marker, in the order the fields come in the record.
void apply_zip64_extra(Cursor values, uint32_t uncompressed32, CentralEntry& entry) {
  auto next = [&](uint64_t& field) {
    if (values.remaining() >= 8) field = values.u64();
  };
  uint64_t uncompressed = uncompressed32;
  if (uncompressed32 == kZip64Marker32) next(uncompressed);
  if (entry.compressed_size == kZip64Marker32) next(entry.compressed_size);
  if (entry.local_offset == kZip64Marker32) next(entry.local_offset);
}

// Where one member's bytes lie: its local header, name, extra field and data.
struct Extent {
  uint64_t start;
  uint64_t end;
  size_t index;  // into the entry list
};

// Reads the local header of every entry. Checked here rather than left to
// the ZIP reader, because readers differ: some trust the local name, and
// none refuses two entries that point into the same bytes.
Result<void> check_local_headers(File& source, std::vector<CentralEntry>& entries, uint64_t cd_offset,
                                 uint64_t length) {
  std::vector<Extent> extents;
  extents.reserve(entries.size());
  std::string local_name;
  for (size_t i = 0; i < entries.size(); ++i) {
    CentralEntry& e = entries[i];
    auto misplaced = [&] {
      return not_zip("the local header of " + quoted(e.name) + " is not where the central directory puts it");
    };
    if (e.local_offset > length || length - e.local_offset < kLocalSize) {
      return not_zip("a member's data lies outside the archive");
    }
    if (e.local_offset > cd_offset || cd_offset - e.local_offset < kLocalSize) return misplaced();
    unsigned char h[kLocalSize];
    TKFD_TRY(source.seek(static_cast<int64_t>(e.local_offset), SEEK_SET));
    TKFD_TRY(source.read_exact(h, sizeof h));
    Cursor local(h, sizeof h);
    if (local.u32() != kLocalSignature) return misplaced();
    local.skip(22);  // versions, flags, method, time, date, checksum and sizes
    const uint16_t name_length = local.u16();
    const uint16_t extra_length = local.u16();
    const uint64_t data_start = e.local_offset + kLocalSize + name_length + extra_length;
    if (data_start > cd_offset) return misplaced();
    local_name.resize(name_length);
    TKFD_TRY(source.read_exact(local_name.data(), name_length));
    if (local_name != e.name) {
      return not_zip("member " + quoted(e.name) + " is named " + quoted(local_name) +
                     " in its local header; a container's members are named once (SPEC 2.1)");
    }
    if (e.compressed_size > cd_offset - data_start) {
      return not_zip("the data of " + quoted(e.name) + " runs into the central directory");
    }
    e.data_offset = data_start;
    extents.push_back({e.local_offset, data_start + e.compressed_size, i});
  }
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.start < b.start; });
  for (size_t k = 1; k < extents.size(); ++k) {
    if (extents[k - 1].end > extents[k].start) {
      return not_zip("the data of " + quoted(entries[extents[k].index].name) + " overlaps that of " +
                     quoted(entries[extents[k - 1].index].name));
    }
  }
  return {};
}

// The upper half of IBM code page 437.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2208, 0x2261, 0x00B1, 0x2265, 0x2264,
    0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x25A0, 0x00A0,
};

}  // namespace

Result<std::vector<CentralEntry>> scan_central_directory(File& source) {
  TKFD_ASSIGN_OR_RETURN(const uint64_t length, source.seek(0, SEEK_END));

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
  const uint16_t entries_here = end_record.u16();
  const uint16_t entries_total = end_record.u16();
  const uint32_t cd_size = end_record.u32();
  const uint32_t cd_offset32 = end_record.u32();
  const uint16_t comment_length = end_record.u16();

  if (entries_here != entries_total) {
    return not_zip("the end of central directory record says " + std::to_string(entries_here) +
                   " entries on this disk and " + std::to_string(entries_total) +
                   " in total; a container is a single-disk archive");
  }
  if (this_disk != 0 || cd_disk != 0) {
    return not_zip("the archive is split across disks; a container is a single-disk archive");
  }
  const uint64_t record_offset = length - window + at;
  if (comment_length != window - at - kEndSize) {
    return not_zip("the end of central directory record does not end the file: it accounts for " +
                   std::to_string(record_offset + kEndSize + comment_length) + " bytes of " +
                   std::to_string(length));
  }

  uint64_t count = entries_total;
  uint64_t cd_offset = cd_offset32;
  if (entries_here == kZip64Marker16 || cd_offset32 == kZip64Marker32 || cd_size == kZip64Marker32) {
    Cursor locator(&tail[at] - std::min(at, kZip64LocatorSize), std::min(at, kZip64LocatorSize));
    if (locator.remaining() == kZip64LocatorSize && locator.u32() == kZip64LocatorSignature) {
      locator.skip(4);  // the disk holding the ZIP64 end record
      const uint64_t zip64_offset = locator.u64();
      unsigned char z[kZip64EndReadSize];
      TKFD_TRY(source.seek(static_cast<int64_t>(zip64_offset), SEEK_SET));
      TKFD_TRY(source.read_exact(z, sizeof z));
      Cursor zip64_end(z, sizeof z);
      if (zip64_end.u32() == kZip64EndSignature) {
        zip64_end.skip(28);  // record size, versions, disk numbers, entries on this disk
        count = zip64_end.u64();
        zip64_end.skip(8);  // central directory size
        cd_offset = zip64_end.u64();
      }
    }
  }

  // Offsets beyond what lseek accepts cannot point into the file anyway.
  TKFD_TRY(source.seek(static_cast<int64_t>(std::min<uint64_t>(cd_offset, INT64_MAX)), SEEK_SET));
  std::vector<CentralEntry> entries;
  if (count == 0) return entries;
  entries.reserve(static_cast<size_t>(std::min<uint64_t>(count, kMaxReservedEntries)));

  std::string extra;
  for (uint64_t i = 0; i < count; ++i) {
    unsigned char h[kCentralSize];
    TKFD_TRY(source.read_exact(h, sizeof h));
    Cursor header(h, sizeof h);
    if (header.u32() != kCentralSignature) return not_zip("the central directory ends before it says it does");
    header.skip(4);  // versions made by and needed
    const uint16_t flags = header.u16();
    header.skip(10);  // method, time, date, checksum
    CentralEntry entry;
    entry.compressed_size = header.u32();
    const uint32_t uncompressed32 = header.u32();
    const uint16_t name_length = header.u16();
    const uint16_t extra_length = header.u16();
    const uint16_t comment = header.u16();
    header.skip(4);  // starting disk, internal attributes
    entry.external_attributes = header.u32();
    entry.local_offset = header.u32();
    entry.utf8 = (flags & kUtf8NameFlag) != 0;

    entry.name.resize(name_length);
    TKFD_TRY(source.read_exact(entry.name.data(), name_length));
    extra.resize(extra_length);
    TKFD_TRY(source.read_exact(extra.data(), extra_length));

    for (Cursor fields(extra); fields.remaining() >= 4;) {
      const uint16_t id = fields.u16();
      Cursor body = fields.sub(fields.u16());
      if (id == kZip64Extra) apply_zip64_extra(body, uncompressed32, entry);
      if (id == kUnicodePathExtra) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%04x", kUnicodePathExtra);
        return not_zip(std::string("a member carries extra field ") + text +
                       ", which replaces the name recorded for it; a container's members are named once (SPEC 2.1)");
      }
    }
    TKFD_TRY(source.seek(comment, SEEK_CUR));
    entries.push_back(std::move(entry));
  }
  TKFD_TRY(check_local_headers(source, entries, cd_offset, length));
  return entries;
}

bool name_matches(const CentralEntry& entry, std::string_view wanted) {
  if (entry.utf8) return is_valid_utf8(entry.name) && entry.name == wanted;
  size_t pos = 0;
  for (unsigned char b : entry.name) {
    if (pos >= wanted.size()) return false;
    const char32_t expected = b < 0x80 ? b : kCp437High[b - 0x80];
    if (next_code_point(wanted, pos) != expected) return false;
  }
  return pos == wanted.size();
}

}  // namespace tkfd
