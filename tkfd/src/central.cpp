/*
 * Reads a ZIP archive's central directory into a list of entries and decides whether an entry's
 * stored name equals a wanted one. The end records are read first and say where the directory
 * starts, how many records it has and where it must stop. One reader then walks the records in
 * sequence, so its final position shows how many bytes they really took. The scan for callers that
 * need only the entries also checks them against the local headers before handing them over.
 */
#include "tkfd/central.hpp"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "end_records.hpp"
#include "extra_fields.hpp"
#include "local_headers.hpp"
#include "record_reader.hpp"
#include "text.hpp"
#include "zip_records.hpp"

namespace tkfd {

namespace {

using namespace zip_record;

// The ZIP64 values of a central record replace those of its fields that hold
// the marker, in the order the fields come in the record.
void apply_zip64_extra(Cursor values, uint32_t uncompressed32, CentralEntry& entry) {
  // With fewer than 8 bytes left, the field keeps the value it had.
  auto next = [&](uint64_t& field) {
    if (values.remaining() >= 8) field = values.u64();
  };
  entry.uncompressed_size = uncompressed32;
  // A field without the marker uses up no bytes: when only the compressed size and the offset hold
  // it, the first 8 bytes are the compressed size and the next 8 the offset.
  if (uncompressed32 == kZip64Marker32) next(entry.uncompressed_size);
  if (entry.compressed_size == kZip64Marker32) next(entry.compressed_size);
  if (entry.local_offset == kZip64Marker32) next(entry.local_offset);
}

// Expects `records` at the start of a record and leaves it just past that record's comment, where
// the next one begins. `extra` is scratch space whose old content is overwritten.
Result<CentralEntry> read_central_record(RecordReader& records, std::string& extra) {
  unsigned char h[kCentralSize];
  TKFD_TRY(records.read(h, sizeof h));
  Cursor header(h, sizeof h);
  if (header.u32() != kCentralSignature) return not_zip("the central directory ends before it says it does");
  header.skip(1);  // the version of the writer
  CentralEntry entry;
  entry.host = header.u8();
  entry.version_needed = header.u16();
  entry.flags = header.u16();
  entry.method = header.u16();
  header.skip(4);  // time and date
  entry.crc32 = header.u32();
  entry.compressed_size = header.u32();
  const uint32_t uncompressed32 = header.u32();
  entry.uncompressed_size = uncompressed32;
  const uint16_t name_length = header.u16();
  const uint16_t extra_length = header.u16();
  const uint16_t comment = header.u16();
  header.skip(4);  // starting disk, internal attributes
  entry.external_attributes = header.u32();
  entry.local_offset = header.u32();
  entry.utf8 = (entry.flags & kUtf8NameFlag) != 0;

  entry.name.resize(name_length);
  TKFD_TRY(records.read(entry.name.data(), name_length));
  extra.resize(extra_length);
  TKFD_TRY(records.read(extra.data(), extra_length));
  TKFD_TRY(for_each_extra_field(extra, [&](uint16_t id, Cursor body) -> Result<void> {
    if (id == kZip64Extra) apply_zip64_extra(body, uncompressed32, entry);
    return refuse_second_name(id);
  }));
  // Skipped bytes still move the reader's position, which the size check after the last record
  // relies on.
  records.skip(comment);
  TKFD_TRY(refuse_version_needed(entry.version_needed, entry.name));
  return entry;
}


}  // namespace

Result<CentralDirectory> read_central_directory(File& source) {
  TKFD_ASSIGN_OR_RETURN(const uint64_t length, source.seek(0, SEEK_END));
  TKFD_ASSIGN_OR_RETURN(const DirectoryBounds directory, read_end_records(source, length));

  CentralDirectory read;
  read.offset = directory.offset;
  read.archive_length = length;
  std::vector<CentralEntry>& entries = read.entries;
  if (directory.count == 0) return read;
  if (directory.count > kMemberLimit) return ContainerError(limitation::TooManyMembers{kMemberLimit, directory.count});
  // The count is only what the file declares, so the reservation is capped; the vector grows past
  // it as records are really read.
  entries.reserve(static_cast<size_t>(std::min<uint64_t>(directory.count, kMaxReservedEntries)));

  RecordReader records(source, length, directory.offset);
  std::string extra;
  for (uint64_t i = 0; i < directory.count; ++i) {
    TKFD_ASSIGN_OR_RETURN(CentralEntry entry, read_central_record(records, extra));
    entries.push_back(std::move(entry));
  }

  // The directory must fill exactly the bytes the end records give it and
  // meet the next record: readers that find it from the end record's
  // position (unzip, bsdtar, Python's zipfile) then find the same one.
  const uint64_t taken = records.position() - directory.offset;
  // For a directory at byte 1000 whose records end at byte 1168, `taken` is 168, and the declared
  // size must be 168 too.
  if (taken != directory.size) {
    return not_zip("the central directory's records take " + std::to_string(taken) + " bytes, but the " +
                   directory.size_from + " gives its size as " + std::to_string(directory.size));
  }
  // A right size is not enough: if those records end at 1168 but the next record starts at 1200,
  // 32 unexplained bytes lie between them.
  if (records.position() != directory.next_record_at) {
    return not_zip("the central directory runs from byte " + std::to_string(directory.offset) + " to byte " +
                   std::to_string(records.position()) + ", but the " + directory.next_record + " starts at byte " +
                   std::to_string(directory.next_record_at) + "; the two must meet");
  }
  return read;
}

Result<std::vector<CentralEntry>> scan_central_directory(File& source) {
  TKFD_ASSIGN_OR_RETURN(CentralDirectory directory, read_central_directory(source));
  TKFD_TRY(check_local_headers(source, directory.entries, directory.offset, directory.archive_length));
  // The move is needed to avoid copying the list, since a member of a local is not moved
  // implicitly on return.
  return std::move(directory.entries);
}

// A flagged name must be valid UTF-8 and equal byte for byte; an unflagged one is compared
// character by character as code page 437.
bool name_matches(const CentralEntry& entry, std::string_view wanted) {
  if (entry.utf8) return is_valid_utf8(entry.name) && entry.name == wanted;
  size_t pos = 0;
  for (unsigned char b : entry.name) {
    if (pos >= wanted.size()) return false;
    const char32_t expected = cp437_character(b);
    // One stored byte can match several bytes of `wanted`: 0x82 is é, which takes two bytes in
    // UTF-8.
    if (next_code_point(wanted, pos) != expected) return false;
  }
  // Characters left over in `wanted` mean the stored name is only its beginning.
  return pos == wanted.size();
}

}  // namespace tkfd
