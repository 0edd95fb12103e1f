// Opening a container: the structure scan, the ZIP reader, the member table,
// the one metadata member under a size limit, and the payload member.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tkfd/central.hpp"
#include "tkfd/entry_kind.hpp"
#include "tkfd/file.hpp"
#include "tkfd/metadata.hpp"
#include "tkfd/result.hpp"
#include "tkfd/verdict.hpp"

namespace tkfd {

// What every caller in the application allows the metadata member to be.
inline constexpr uint64_t kAppMetadataLimit = 262144;
// The only format version this build implements.
inline constexpr std::string_view kImplementedVersion = "1.0";

struct Member {
  std::string name;  // raw bytes from the central directory
  EntryKind kind;
  uint64_t size = 0;  // declared uncompressed size
  std::optional<uint16_t> unsupported_method;  // neither stored nor deflate
  bool encrypted = false;
};

using MemberTable = std::vector<Member>;

// An open ZIP reader over a File; closes the reader before the File.
class ZipArchive;

// A stream of one member's decompressed bytes. It never hands out more bytes
// than the member declares: data that goes on past its declared size, or
// ends short of it, is a read failure, as is a checksum mismatch at the end.
// Must not outlive its Container.
class MemberStream {
 public:
  // The decoder behind the stream; only the library makes one.
  class Decoder;
  explicit MemberStream(std::unique_ptr<Decoder> decoder);
  MemberStream(MemberStream&&) noexcept;
  MemberStream& operator=(MemberStream&&) noexcept;
  ~MemberStream();
  // Up to `size` bytes; 0 at the end of the member.
  Result<size_t> read(void* buffer, size_t size);

 private:
  std::unique_ptr<Decoder> decoder_;
};

class Container {
 public:
  Container(Container&&) noexcept;
  Container& operator=(Container&&) noexcept;
  ~Container();

  const std::optional<size_t>& payload_index() const { return payload_index_; }
  const MetadataDocument& metadata_document() const { return document_; }
  const MemberTable& members() const { return members_; }
  const std::vector<CentralEntry>& central_entries() const { return central_; }
  const std::string& metadata_bytes() const { return metadata_bytes_; }
  const std::string& declared_version() const { return version_; }
  const std::string& payload_name() const { return payload_name_; }
  size_t metadata_index() const { return metadata_index_; }

  // Why the payload cannot be read, or nothing when it can.
  std::optional<Limitation> payload_limitation() const;
  bool payload_is_executable() const;
  Result<MemberStream> open_payload();
  // Any member by position, with the same refusals as the payload. With a
  // `bound`, the stream may run past the declared size up to that many bytes,
  // for a reader that judges a longer member by a limit of its own.
  Result<MemberStream> open_member(size_t index, std::optional<uint64_t> bound = std::nullopt);

 private:
  friend Result<Container> open_container(File file, uint64_t metadata_limit);
  Container();
  // The opening up to the metadata member's bytes, shared with read_metadata.
  static Result<Container> open_through_metadata(File file, uint64_t metadata_limit);
  friend Result<MetadataDocument> read_metadata(File file, uint64_t metadata_limit);

  std::unique_ptr<ZipArchive> archive_;
  std::optional<size_t> payload_index_;
  MetadataDocument document_;
  MemberTable members_;
  std::vector<CentralEntry> central_;
  std::string metadata_bytes_;
  std::string version_;
  std::string payload_name_;
  size_t metadata_index_ = 0;
};

// Opens a container over `file`, which is handed over (File::adopt) or lent
// (File::lend); a lent file stays open after the Container is gone.
Result<Container> open_container(File file, uint64_t metadata_limit);
// The metadata document alone, for files that fail later rules.
Result<MetadataDocument> read_metadata(File file, uint64_t metadata_limit);
// The file's Verdict; only i/o failures are errors.
Result<Verdict> check_conformance(File file, uint64_t metadata_limit);
// The Verdict for an opening's outcome, or the i/o failure passed on.
Result<Verdict> verdict_of(const Result<Container>& opened);

// Where a member of this name sits, by the rules a payload lookup applies.
Result<size_t> locate_payload(const std::vector<CentralEntry>& central, const MemberTable& members,
                              std::string_view payload_name);

}  // namespace tkfd
