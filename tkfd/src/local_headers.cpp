#include "local_headers.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "tkfd/central.hpp"
#include "end_records.hpp"
#include "extra_fields.hpp"
#include "record_reader.hpp"
#include "zip_records.hpp"
#include "tkfd/display_text.hpp"

namespace tkfd {

namespace {

using namespace zip_record;

// General-purpose bit 3: the CRC-32 and sizes follow the data in a data
// descriptor, and the local header may hold zeros for them.
constexpr uint16_t kDataDescriptorFlag = 1u << 3;
constexpr uint32_t kDataDescriptorSignature = 0x08074B50;

// Where one member's bytes lie: its local header, name, extra field, data
// and data descriptor.
struct Extent {
  uint64_t start;
  uint64_t end;
  size_t index;  // into the entry list
};

struct LocalHeader {
  uint16_t flags;
  uint16_t method;
  uint32_t crc32;
  uint64_t compressed_size;
  uint64_t uncompressed_size;
  bool zip64 = false;  // carries the ZIP64 extra field, so a data descriptor has 8-byte sizes
};

// The ZIP64 values of a local header replace those of its size fields that
// hold the marker, uncompressed first.
void apply_local_zip64(Cursor values, uint32_t compressed32, uint32_t uncompressed32, LocalHeader& local) {
  if (uncompressed32 == kZip64Marker32 && values.remaining() >= 8) local.uncompressed_size = values.u64();
  if (compressed32 == kZip64Marker32 && values.remaining() >= 8) local.compressed_size = values.u64();
}

std::string differs(const char* record, const std::string& name, const char* field) {
  return std::string("the ") + record + " of " + quoted(name) + " gives another " + field +
         " than its central directory record";
}

// With a data descriptor the local header may leave a value at zero.
bool repeats(uint64_t local, uint64_t central, bool descriptor) {
  return local == central || (descriptor && local == 0);
}

Result<void> compare_with_central(const LocalHeader& local, const CentralEntry& e) {
  const bool descriptor = (e.flags & kDataDescriptorFlag) != 0;
  const char* record = "local header";
  if (local.flags != e.flags) return not_zip(differs(record, e.name, "general-purpose flags"));
  if (local.method != e.method) return not_zip(differs(record, e.name, "compression method"));
  if (!repeats(local.crc32, e.crc32, descriptor)) return not_zip(differs(record, e.name, "CRC-32"));
  if (!repeats(local.compressed_size, e.compressed_size, descriptor)) {
    return not_zip(differs(record, e.name, "compressed size"));
  }
  if (!repeats(local.uncompressed_size, e.uncompressed_size, descriptor)) {
    return not_zip(differs(record, e.name, "uncompressed size"));
  }
  return {};
}

// The data descriptor at `at`, with or without its optional signature; its
// length when it repeats the central record, nothing when it does not.
std::optional<uint64_t> descriptor_length(const unsigned char* bytes, size_t available, bool wide,
                                          const CentralEntry& e) {
  const size_t values = 4 + (wide ? 16 : 8);
  for (const size_t lead : {size_t{4}, size_t{0}}) {
    if (available < lead + values) continue;
    Cursor d(bytes, lead + values);
    if (lead && d.u32() != kDataDescriptorSignature) continue;
    const uint32_t crc = d.u32();
    const uint64_t compressed = wide ? d.u64() : d.u32();
    const uint64_t uncompressed = wide ? d.u64() : d.u32();
    if (crc == e.crc32 && compressed == e.compressed_size && uncompressed == e.uncompressed_size) {
      return lead + values;
    }
  }
  return std::nullopt;
}

// Reads the local record of entry `i`: its local header, which must repeat
// the central record, and the data descriptor after its data. Sets the
// entry's `data_offset` and gives the bytes the member takes.
Result<Extent> read_local_record(RecordReader& headers, CentralEntry& e, size_t i, uint64_t cd_offset,
                                 uint64_t length, std::string& local_name, std::string& extra) {
  auto misplaced = [&] {
    return not_zip("the local header of " + quoted(e.name) + " is not where the central directory puts it");
  };
  if (e.local_offset > length || length - e.local_offset < kLocalSize) {
    return not_zip("a member's data lies outside the archive");
  }
  if (e.local_offset > cd_offset || cd_offset - e.local_offset < kLocalSize) return misplaced();
  unsigned char h[kLocalSize];
  headers.seek(e.local_offset);
  TKFD_TRY(headers.read(h, sizeof h));
  Cursor fields(h, sizeof h);
  if (fields.u32() != kLocalSignature) return misplaced();
  TKFD_TRY(refuse_version_needed(fields.u16(), e.name));
  LocalHeader local;
  local.flags = fields.u16();
  local.method = fields.u16();
  fields.skip(4);  // time and date
  local.crc32 = fields.u32();
  const uint32_t compressed32 = fields.u32();
  const uint32_t uncompressed32 = fields.u32();
  local.compressed_size = compressed32;
  local.uncompressed_size = uncompressed32;
  const uint16_t name_length = fields.u16();
  const uint16_t extra_length = fields.u16();
  const uint64_t data_start = e.local_offset + kLocalSize + name_length + extra_length;
  if (data_start > cd_offset) return misplaced();
  local_name.resize(name_length);
  TKFD_TRY(headers.read(local_name.data(), name_length));
  if (local_name != e.name) {
    return not_zip("member " + quoted(e.name) + " is named " + quoted(local_name) +
                   " in its local header; a container's members are named once (SPEC 2.1)");
  }
  extra.resize(extra_length);
  TKFD_TRY(headers.read(extra.data(), extra_length));
  TKFD_TRY(for_each_extra_field(extra, [&](uint16_t id, Cursor body) -> Result<void> {
    TKFD_TRY(refuse_second_name(id));
    if (id == kZip64Extra) {
      local.zip64 = true;
      apply_local_zip64(body, compressed32, uncompressed32, local);
    }
    return {};
  }));
  TKFD_TRY(compare_with_central(local, e));

  if (e.compressed_size > cd_offset - data_start) {
    return not_zip("the data of " + quoted(e.name) + " runs into the central directory");
  }
  uint64_t end = data_start + e.compressed_size;
  if (e.flags & kDataDescriptorFlag) {
    unsigned char d[24];
    const size_t available = static_cast<size_t>(std::min<uint64_t>(sizeof d, cd_offset - end));
    headers.seek(end);
    TKFD_TRY(headers.read(d, available));
    const std::optional<uint64_t> taken = descriptor_length(d, available, local.zip64, e);
    if (!taken) {
      return not_zip("the data descriptor of " + quoted(e.name) + " does not repeat its central directory record");
    }
    end += *taken;
  }
  e.data_offset = data_start;
  return Extent{e.local_offset, end, i};
}

// The members' bytes must follow each other from the archive's start to the
// central directory at `cd_offset`, without overlaps or gaps.
Result<void> check_tiling(std::vector<Extent> extents, const std::vector<CentralEntry>& entries, uint64_t cd_offset) {
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.start < b.start; });
  for (size_t k = 1; k < extents.size(); ++k) {
    if (extents[k - 1].end > extents[k].start) {
      return not_zip("the data of " + quoted(entries[extents[k].index].name) + " overlaps that of " +
                     quoted(entries[extents[k - 1].index].name));
    }
  }
  // Streaming readers take whatever follows a member as the next one, so
  // no bytes may lie between members, before the first or after the last.
  uint64_t covered = 0;
  for (size_t k = 0; k <= extents.size(); ++k) {
    const uint64_t next = k < extents.size() ? extents[k].start : cd_offset;
    if (next != covered) {
      return not_zip("bytes " + std::to_string(covered) + " to " + std::to_string(next) +
                     " belong to no member, and streaming ZIP readers would read them as members");
    }
    if (k < extents.size()) covered = extents[k].end;
  }
  return {};
}

}  // namespace

Result<void> check_local_headers(File& source, std::vector<CentralEntry>& entries, uint64_t cd_offset,
                                 uint64_t length) {
  // An archive without members has nothing to tile, wherever its directory's offset points.
  if (entries.empty()) return {};
  std::vector<Extent> extents;
  extents.reserve(entries.size());
  RecordReader headers(source, length, 0);
  std::string local_name, extra;
  for (size_t i = 0; i < entries.size(); ++i) {
    TKFD_ASSIGN_OR_RETURN(const Extent extent,
                          read_local_record(headers, entries[i], i, cd_offset, length, local_name, extra));
    extents.push_back(extent);
  }
  return check_tiling(std::move(extents), entries, cd_offset);
}

}  // namespace tkfd
