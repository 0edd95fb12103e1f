#include "tkfd/central.hpp"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "text.hpp"

namespace tkfd {

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kZip64RecordSignature = 0x06064B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint16_t kUnicodePathExtra = 0x7075;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint32_t kZip64Marker32 = 0xFFFFFFFF;

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

ContainerError not_zip(std::string text) { return nonconformity::NotZip{std::move(text)}; }

// The ZIP64 values of a central record replace those of its fields that hold
// the marker, in the order the fields come in the record.
void apply_zip64_extra(const unsigned char* data, size_t size, uint32_t uncompressed32, CentralEntry& entry) {
  size_t at = 0;
  auto next = [&](uint64_t& field) {
    if (at + 8 > size) return;
    field = le64(data + at);
    at += 8;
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
    if (e.local_offset > length || length - e.local_offset < kLocalHeaderSize) {
      return not_zip("a member's data lies outside the archive");
    }
    if (e.local_offset > cd_offset || cd_offset - e.local_offset < kLocalHeaderSize) return misplaced();
    unsigned char h[kLocalHeaderSize];
    TKFD_TRY(source.seek(static_cast<int64_t>(e.local_offset), SEEK_SET));
    TKFD_TRY(source.read_exact(h, sizeof h));
    if (le32(h) != kLocalSignature) return misplaced();
    const uint16_t name_length = le16(h + 26);
    const uint16_t extra_length = le16(h + 28);
    const uint64_t data_start = e.local_offset + kLocalHeaderSize + name_length + extra_length;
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
  auto end = source.seek(0, SEEK_END);
  if (!end) return std::move(end).error();
  const uint64_t length = *end;

  const size_t window = static_cast<size_t>(std::min<uint64_t>(length, kTailLimit));
  std::vector<unsigned char> tail(window);
  TKFD_TRY(source.seek(static_cast<int64_t>(length - window), SEEK_SET));
  TKFD_TRY(source.read_exact(tail.data(), window));

  if (length < kEndRecordSize) return not_zip("no end of central directory record");

  // The occurrence nearest the end of the file is the end record; no later
  // rule goes back to look for another one.
  size_t at = window - kEndRecordSize;
  for (;;) {
    if (le32(&tail[at]) == kEndSignature) break;
    if (at == 0) return not_zip("no end of central directory record");
    --at;
  }
  const unsigned char* rec = &tail[at];
  const uint16_t this_disk = le16(rec + 4);
  const uint16_t cd_disk = le16(rec + 6);
  const uint16_t entries_here = le16(rec + 8);
  const uint16_t entries_total = le16(rec + 10);
  const uint32_t cd_size = le32(rec + 12);
  const uint32_t cd_offset32 = le32(rec + 16);
  const uint16_t comment_length = le16(rec + 20);

  if (entries_here != entries_total) {
    return not_zip("the end of central directory record says " + std::to_string(entries_here) +
                   " entries on this disk and " + std::to_string(entries_total) +
                   " in total; a container is a single-disk archive");
  }
  if (this_disk != 0 || cd_disk != 0) {
    return not_zip("the archive is split across disks; a container is a single-disk archive");
  }
  const uint64_t record_offset = length - window + at;
  if (comment_length != window - at - kEndRecordSize) {
    return not_zip("the end of central directory record does not end the file: it accounts for " +
                   std::to_string(record_offset + kEndRecordSize + comment_length) + " bytes of " +
                   std::to_string(length));
  }

  uint64_t count = entries_total;
  uint64_t cd_offset = cd_offset32;
  if (entries_here == 0xFFFF || cd_offset32 == 0xFFFFFFFF || cd_size == 0xFFFFFFFF) {
    if (at >= kZip64LocatorSize && le32(rec - kZip64LocatorSize) == kZip64LocatorSignature) {
      const uint64_t zip64_offset = le64(rec - kZip64LocatorSize + 8);
      unsigned char z[kZip64RecordReadSize];
      TKFD_TRY(source.seek(static_cast<int64_t>(zip64_offset), SEEK_SET));
      TKFD_TRY(source.read_exact(z, sizeof z));
      if (le32(z) == kZip64RecordSignature) {
        count = le64(z + 32);
        cd_offset = le64(z + 48);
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
    unsigned char h[kCentralHeaderSize];
    TKFD_TRY(source.read_exact(h, sizeof h));
    if (le32(h) != kCentralSignature) return not_zip("the central directory ends before it says it does");
    const uint16_t flags = le16(h + 8);
    const uint16_t name_length = le16(h + 28);
    const uint16_t extra_length = le16(h + 30);
    const uint16_t comment = le16(h + 32);
    const uint32_t uncompressed32 = le32(h + 24);

    CentralEntry entry;
    entry.compressed_size = le32(h + 20);
    entry.local_offset = le32(h + 42);
    entry.name.resize(name_length);
    TKFD_TRY(source.read_exact(entry.name.data(), name_length));
    extra.resize(extra_length);
    TKFD_TRY(source.read_exact(extra.data(), extra_length));

    auto* x = reinterpret_cast<const unsigned char*>(extra.data());
    for (size_t pos = 0; pos + 4 <= extra.size(); pos += 4 + le16(x + pos + 2)) {
      if (le16(x + pos) == kZip64Extra) {
        const size_t size = std::min<size_t>(le16(x + pos + 2), extra.size() - pos - 4);
        apply_zip64_extra(x + pos + 4, size, uncompressed32, entry);
      }
      if (le16(x + pos) == kUnicodePathExtra) {
        char id[8];
        std::snprintf(id, sizeof id, "0x%04x", kUnicodePathExtra);
        return not_zip(std::string("a member carries extra field ") + id +
                       ", which replaces the name recorded for it; a container's members are named once (SPEC 2.1)");
      }
    }
    TKFD_TRY(source.seek(comment, SEEK_CUR));

    entry.external_attributes = le32(h + 38);
    entry.utf8 = (flags & (1u << 11)) != 0;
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
