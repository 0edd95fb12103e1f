/*
 * Lays out ZIP archives as strings, field by field, so that a test can make headers that disagree
 * with one another or with the data. build_zip turns member descriptions into local headers, data,
 * central records and an end record, and split_zip takes such a string apart again. The ZIP64
 * builders start from build_zip's output and put 64-bit records ahead of an end record full of
 * markers. Offsets count from the start of the string, so bytes put in front of a finished archive
 * would make them wrong.
 */
#include "zip_builder.hpp"

#include <algorithm>
#include <stdexcept>
#include <zlib.h>

namespace test {

namespace {

// Negative window bits give a bare deflate stream without zlib header or checksum, the form ZIP
// method 8 holds. The buffer is sized from deflateBound, so a single Z_FINISH call can complete;
// any other result throws.
std::string raw_deflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

// Low byte first: 0x1234 becomes 34 12. The braces build a string of exactly two characters, so
// zero gives two NUL bytes and not an empty string.
std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16)); }
std::string le64(uint64_t v) { return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32)); }
void put16(std::string& s, size_t at, uint16_t v) { s.replace(at, 2, le16(v)); }
void put32(std::string& s, size_t at, uint32_t v) { s.replace(at, 4, le32(v)); }

size_t end_record_offset(const std::string& zip) { return zip.rfind(std::string("PK\x05\x06", 4)); }

ZipMember file_member(std::string name, std::string data, uint32_t mode) {
  ZipMember m;
  m.name = std::move(name);
  m.data = std::move(data);
  // The UNIX mode sits in the upper 16 bits: 0100644 is 0x81A4, which gives 0x81A40000.
  m.external = mode << 16;
  return m;
}

ZipMember deflated_zeros_member(std::string name, uint32_t size) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const std::vector<Bytef> zeros(1 << 20, 0);
  std::string compressed;
  Bytef out[1 << 16];
  uLong crc = crc32(0, nullptr, 0);
  uint64_t left = size;
  // Feeds slices of at most 1 MiB from one shared block, so the content is never held whole. A
  // size of 3 MiB takes three rounds; a size of 0 still takes one, which writes the end of an
  // empty stream.
  do {
    const uInt n = static_cast<uInt>(std::min<uint64_t>(left, zeros.size()));
    // Reduced before deflate runs, so that the last slice sees 0 left and passes Z_FINISH.
    left -= n;
    crc = crc32(crc, zeros.data(), n);
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = n;
    // A full output buffer may mean more is waiting, so deflate is called again until it leaves
    // room.
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      deflate(&z, left ? Z_NO_FLUSH : Z_FINISH);
      compressed.append(reinterpret_cast<char*>(out), sizeof out - z.avail_out);
    } while (z.avail_out == 0);
  } while (left);
  deflateEnd(&z);
  ZipMember m = file_member(std::move(name), "");
  m.method = 8;
  m.compressed = std::move(compressed);
  // `data` is empty here, so without this and the declared size build_zip would record the
  // checksum and size of nothing.
  m.crc = static_cast<uint32_t>(crc);
  m.declared_size = size;
  return m;
}

std::string build_zip(const std::vector<ZipMember>& members, const ZipOptions& options) {
  std::string out, central;
  std::vector<uint32_t> offsets;
  for (const auto& m : members) {
    // Ready-made bytes win over `method`. Otherwise only method 8 is compressed, and other numbers
    // get the plain data under their label.
    const std::string stored = m.compressed ? *m.compressed : m.method == 8 ? raw_deflate(m.data) : m.data;
    const uint32_t crc = m.crc.value_or(
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size()))));
    const uint32_t size = m.declared_size.value_or(static_cast<uint32_t>(m.data.size()));
    // Written before the offset is taken, so the offset points at the local header and not at the
    // gap.
    out += m.gap_before;
    const uint32_t offset = m.shares_local_header_of ? offsets.at(*m.shares_local_header_of)
                                                     : static_cast<uint32_t>(out.size());
    // Sharing members are recorded too, which keeps indexes in step with `members`. A reference to
    // a later member makes at() throw.
    offsets.push_back(offset);
    const uint16_t needed = 20;
    const std::string local_name = m.local_name.value_or(m.name);

    if (!m.shares_local_header_of) {
      const uint16_t flags = m.descriptor ? static_cast<uint16_t>(m.flags | 8) : m.flags;
      // Used as a factor: 0 blanks the local checksum and sizes when a descriptor carries them. An
      // explicit local_ value still replaces the result.
      const uint32_t zero_if_described = m.descriptor ? 0 : 1;
      out += le32(0x04034B50) + le16(needed) + le16(m.local_flags.value_or(flags)) +
             le16(m.local_method.value_or(m.method)) + le16(0) + le16(0x21) +
             le32(m.local_crc.value_or(crc * zero_if_described)) +
             le32(m.local_compressed_size.value_or(static_cast<uint32_t>(stored.size()) * zero_if_described)) +
             le32(m.local_size.value_or(size * zero_if_described)) + le16(static_cast<uint16_t>(local_name.size())) +
             le16(static_cast<uint16_t>(m.local_extra.size())) + local_name + m.local_extra + stored;
      if (m.descriptor) out += le32(0x08074B50) + le32(crc) + le32(static_cast<uint32_t>(stored.size())) + le32(size);
    }

    const uint16_t central_flags = m.descriptor ? static_cast<uint16_t>(m.flags | 8) : m.flags;
    central += le32(0x02014B50) + le16(static_cast<uint16_t>(m.host << 8 | 20)) + le16(needed) + le16(central_flags) +
               le16(m.method) + le16(0) + le16(0x21) + le32(crc) +
               le32(m.central_compressed_size.value_or(static_cast<uint32_t>(stored.size()))) + le32(size) + le16(static_cast<uint16_t>(m.name.size())) +
               le16(static_cast<uint16_t>(m.central_extra.size())) + le16(0) + le16(0) + le16(0) +
               le32(m.external) + le32(offset) + m.name + m.central_extra;
  }
  // Taken before the central directory is appended, so it is where that directory starts.
  const uint32_t cd_offset = static_cast<uint32_t>(out.size());
  const uint16_t count = static_cast<uint16_t>(members.size());
  out += central;
  out += le32(0x06054B50) + le16(0) + le16(0) + le16(count) + le16(count) +
         le32(static_cast<uint32_t>(central.size())) + le32(cd_offset) +
         le16(static_cast<uint16_t>(options.comment.size())) + options.comment;
  return out;
}

ZipParts split_zip(const std::string& zip) {
  auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1]) << 8);
  };
  const size_t end = end_record_offset(zip);
  const size_t cd = u16(end + 16) | u16(end + 18) << 16;
  ZipParts parts{zip.substr(0, cd), {}, zip.substr(end)};
  for (size_t at = cd; at < end;) {
    // A central record is 46 fixed bytes plus name, extra field and comment. A five-letter name
    // with neither of the others gives 51.
    const size_t length = 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    parts.central_records.push_back(zip.substr(at, length));
    at += length;
  }
  return parts;
}

std::string end_record(uint16_t count, uint32_t size, uint32_t offset, const std::string& comment) {
  return le32(0x06054B50) + le16(0) + le16(0) + le16(count) + le16(count) + le32(size) + le32(offset) +
         le16(static_cast<uint16_t>(comment.size())) + comment;
}

std::string zip64_end(uint64_t count, uint64_t size, uint64_t offset, uint64_t at, uint32_t record_signature,
                      const std::string& comment) {
  // The 44 counts what follows the length field itself: 2 + 2 + 4 + 4 + 4 * 8. The whole record is
  // 56 bytes and the locator after it 20.
  const std::string record = le32(record_signature) + le64(44) + le16(45) + le16(45) + le32(0) + le32(0) +
                             le64(count) + le64(count) + le64(size) + le64(offset);
  const std::string locator = le32(0x07064B50) + le32(0) + le64(at) + le32(1);
  return record + locator + end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, comment);
}

std::string with_zip64_end(const std::string& zip, uint32_t record_signature) {
  const size_t e = end_record_offset(zip);
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(zip[e + at + i])) << (8 * i);
    return v;
  };
  // The total count is the 16-bit field at 10; the mask drops the low half of the directory size
  // that follows it.
  const uint64_t count = u32(10) & 0xFFFF;
  // The ZIP64 record takes the old end record's place, so its offset is `e` and earlier offsets
  // stay valid. The comment starts after the 22 fixed bytes.
  return zip.substr(0, e) + zip64_end(count, u32(12), u32(16), e, record_signature, zip.substr(e + 22));
}

SparseZip zip64_with_zero_member(const std::vector<ZipMember>& members, const std::string& name, uint64_t size) {
  const ZipParts parts = split_zip(build_zip(members));
  SparseZip zip;
  zip.head = parts.members;
  const uint64_t local_at = zip.head.size();
  const std::string local_extra = le16(1) + le16(16) + le64(size) + le64(size);
  // Stored zeros: the checksum is not what opening reads.
  zip.head += le32(0x04034B50) + le16(45) + le16(0) + le16(0) + le16(0) + le16(0x21) + le32(0) + le32(0xFFFFFFFF) +
              le32(0xFFFFFFFF) + le16(static_cast<uint16_t>(name.size())) +
              le16(static_cast<uint16_t>(local_extra.size())) + name + local_extra;
  // The zeros would follow the header directly, so the tail starts `size` bytes after the head
  // ends.
  zip.tail_offset = zip.head.size() + size;
  std::string central;
  for (const auto& record : parts.central_records) central += record;
  // Three 64-bit values, 24 bytes: both sizes and the local header's offset. The local header's
  // own field holds just the two sizes.
  const std::string central_extra = le16(1) + le16(24) + le64(size) + le64(size) + le64(local_at);
  central += le32(0x02014B50) + le16(3 << 8 | 45) + le16(45) + le16(0) + le16(0) + le16(0) + le16(0x21) + le32(0) +
             le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le16(static_cast<uint16_t>(name.size())) +
             le16(static_cast<uint16_t>(central_extra.size())) + le16(0) + le16(0) + le16(0) +
             le32(0100644u << 16) + le32(0xFFFFFFFF) + name + central_extra;
  zip.tail = central + zip64_end(members.size() + 1, central.size(), zip.tail_offset,
                                 zip.tail_offset + central.size());
  return zip;
}

// Both values go between TOML quotes unescaped, so a caller must pass them already escaped.
std::string metadata_text(const std::string& payload_name, const std::string& version) {
  return "tuckfold_version = \"" + version + "\"\n\n[payload]\nfile = \"" + payload_name + "\"\n";
}

std::string simple_container(const std::string& payload_name, const std::string& payload, const std::string& version) {
  return build_zip({file_member("tuckfold.metadata.toml", metadata_text(payload_name, version)),
                    file_member(payload_name, payload)});
}

}  // namespace test
