// Builds ZIP archives byte by byte, for the cases no real tool makes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test {

struct ZipMember {
  std::string name;
  std::string data;               // uncompressed content
  uint16_t method = 0;            // 0 stored, 8 deflate (compressed here), others stored raw
  uint16_t flags = 0;             // general-purpose bits
  uint8_t host = 3;               // version-made-by high byte
  uint32_t external = 0100644u << 16;
  std::string central_extra;
  std::string local_extra;
  std::optional<uint32_t> declared_size;  // lie about the uncompressed size
  std::optional<uint32_t> crc;            // lie about the CRC-32
  std::optional<std::string> local_name;  // a local header name other than the central one
  // Points the central record at the local header of an earlier member and
  // writes no local header or data of its own.
  std::optional<size_t> shares_local_header_of;
  std::optional<uint32_t> central_compressed_size;  // lie about the stored size in the central record only
  // Bytes stored as they are, already compressed by `method`; with them,
  // `crc` and `declared_size` describe the content.
  std::optional<std::string> compressed;
  // Writes the CRC-32 and sizes in a data descriptor after the data (flag
  // bit 3, with its signature) and zeros for them in the local header.
  bool descriptor = false;
  // What the local header says where it differs from the central record.
  std::optional<uint16_t> local_flags;
  std::optional<uint16_t> local_method;
  std::optional<uint32_t> local_crc;
  std::optional<uint32_t> local_compressed_size;
  std::optional<uint32_t> local_size;
  // Bytes that belong to no member, written before this member's local header.
  std::string gap_before;
};

// A unix-mode regular file / directory / symlink member.
ZipMember file_member(std::string name, std::string data, uint32_t mode = 0100644);
// A deflated member of `size` zero bytes: a few bytes per MiB in the
// archive, far more than a test wants to keep on disk or in memory.
ZipMember deflated_zeros_member(std::string name, uint32_t size);

struct ZipOptions {
  std::string comment;
};

std::string build_zip(const std::vector<ZipMember>& members, const ZipOptions& options = {});

// The parts of an archive made by build_zip: everything before the central
// directory, each central record, and the end record with its comment.
struct ZipParts {
  std::string members;
  std::vector<std::string> central_records;
  std::string end_record;
};
ZipParts split_zip(const std::string& zip);
// An end record for `count` records of `size` bytes at `offset`.
std::string end_record(uint16_t count, uint32_t size, uint32_t offset, const std::string& comment = "");

// A conformant container: metadata text plus one payload member.
std::string simple_container(const std::string& payload_name = "hello.txt", const std::string& payload = "hello\n",
                             const std::string& version = "1.0");
std::string metadata_text(const std::string& payload_name, const std::string& version = "1.0");

// The ZIP64 end record (with `record_signature`) and its locator for `count`
// central records of `size` bytes at `offset`, the record placed at `at`,
// then an end record whose fields hold the ZIP64 markers.
std::string zip64_end(uint64_t count, uint64_t size, uint64_t offset, uint64_t at,
                      uint32_t record_signature = 0x06064B50, const std::string& comment = "");
// `zip` (as build_zip makes it) with ZIP64 end records before its end record,
// whose fields become the ZIP64 markers.
std::string with_zip64_end(const std::string& zip, uint32_t record_signature = 0x06064B50);

// An archive too large for memory: `members` laid out as build_zip does,
// then a stored member `name` of `size` zero bytes with ZIP64 sizes and
// offset, then the central directory and ZIP64 end records. The zeros are in
// neither string: writing `head` at 0 and `tail` at `tail_offset` leaves
// them as a hole in the file, which costs no disk.
struct SparseZip {
  std::string head;
  uint64_t tail_offset = 0;
  std::string tail;
};
SparseZip zip64_with_zero_member(const std::vector<ZipMember>& members, const std::string& name, uint64_t size);

// Little-endian field helpers for patching bytes.
void put16(std::string& s, size_t at, uint16_t v);
void put32(std::string& s, size_t at, uint32_t v);
std::string le16(uint16_t v);
std::string le32(uint32_t v);
std::string le64(uint64_t v);
// Offset of the last end-of-central-directory signature.
size_t end_record_offset(const std::string& zip);

}  // namespace test
