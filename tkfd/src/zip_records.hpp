// The fixed parts of the ZIP records the structure scan reads: their
// signatures, sizes and markers, and a cursor that reads their little-endian
// fields in the order the records lay them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tkfd::zip_record {

inline constexpr uint32_t kEndSignature = 0x06054B50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
inline constexpr uint32_t kZip64EndSignature = 0x06064B50;
inline constexpr uint32_t kCentralSignature = 0x02014B50;
inline constexpr uint32_t kLocalSignature = 0x04034B50;

inline constexpr size_t kEndSize = 22;
// The end record plus the largest comment it can announce.
inline constexpr size_t kEndSearchWindow = kEndSize + 0xFFFF;
inline constexpr size_t kZip64LocatorSize = 20;
// The ZIP64 end record up to the central directory's offset, its last fixed field.
inline constexpr size_t kZip64EndReadSize = 56;
inline constexpr size_t kCentralSize = 46;
inline constexpr size_t kLocalSize = 30;

// A field holding this value says that the ZIP64 record or extra field has it.
inline constexpr uint16_t kZip64Marker16 = 0xFFFF;
inline constexpr uint32_t kZip64Marker32 = 0xFFFFFFFF;

// Extra field ids.
inline constexpr uint16_t kZip64Extra = 0x0001;
inline constexpr uint16_t kUnicodePathExtra = 0x7075;

// General-purpose flag bit 11: the name and comment are UTF-8.
inline constexpr uint16_t kUtf8NameFlag = 1u << 11;
// The general-purpose bits every mainstream reader takes: encryption (0),
// the deflate options (1, 2), the data descriptor (3) and UTF-8 names (11).
inline constexpr uint16_t kReadFlags = 0x000F | kUtf8NameFlag;

// The highest "version needed to extract" readers accept: 6.3, the latest
// the format's note defines; Python's zipfile refuses an archive with more,
// and unzip skips the member.
inline constexpr uint16_t kMaxVersionNeeded = 63;
// unzip 6 skips a member that needs more than 4.6, without a word in quiet mode.
inline constexpr uint16_t kMaxVersionUnzipped = 46;

// The compression methods this library reads.
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflate = 8;

// A member's external attributes: the system that made the archive, with a
// Unix mode in the upper 16 bits, or MS-DOS attribute bits in the lower ones.
inline constexpr uint8_t kHostMsDos = 0;
inline constexpr uint8_t kHostUnix = 3;
inline constexpr uint8_t kHostOs2 = 6;
inline constexpr uint8_t kHostTops20 = 10;
inline constexpr uint8_t kHostNtfs = 11;
inline constexpr uint8_t kHostVfat = 14;
inline constexpr unsigned kUnixModeShift = 16;
inline constexpr uint32_t kMsDosDirectoryBit = 0x10;
// The file type field of a Unix mode, and the types a member can have.
inline constexpr unsigned kUnixTypeShift = 12;
inline constexpr uint32_t kUnixTypeMask = 0xF;
inline constexpr uint32_t kUnixNoType = 0;
inline constexpr uint32_t kUnixDirectory = 004;
inline constexpr uint32_t kUnixRegular = 010;
inline constexpr uint32_t kUnixSymlink = 012;
inline constexpr uint32_t kUnixExecuteBits = 0111;
// What the members this library writes are: regular files, readable by all.
inline constexpr uint32_t kUnixRegularFileMode = 0100644;

// Lists of members reserve room for at most this many up front, so that a
// count an archive merely claims allocates nothing.
inline constexpr size_t kMaxReservedEntries = 4096;

// Reads fields one after the other. Reading past the end yields zeros and
// leaves the cursor at the end; callers size their records before reading.
class Cursor {
 public:
  Cursor(const unsigned char* data, size_t size) : data_(data), size_(size) {}
  explicit Cursor(std::string_view bytes)
      : Cursor(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) {}

  uint8_t u8() { return static_cast<uint8_t>(take(1)); }
  uint16_t u16() { return static_cast<uint16_t>(take(2)); }
  uint32_t u32() { return static_cast<uint32_t>(take(4)); }
  uint64_t u64() { return take(8); }
  void skip(size_t n) { at_ += n < remaining() ? n : remaining(); }
  // The next `n` bytes (fewer at the end) as a cursor of their own.
  Cursor sub(size_t n) {
    Cursor inner(data_ + at_, n < remaining() ? n : remaining());
    skip(n);
    return inner;
  }
  size_t remaining() const { return size_ - at_; }

 private:
  uint64_t take(size_t n) {
    if (remaining() < n) {
      at_ = size_;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(data_[at_ + i]) << (8 * i);
    at_ += n;
    return v;
  }

  const unsigned char* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace tkfd::zip_record
