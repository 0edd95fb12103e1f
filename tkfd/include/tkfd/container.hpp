// Opening a container: the structure scan, the ZIP reader, the member table,
// the one metadata member under a size limit, and the payload member.
#pragma once

#include <atomic>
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

// Shared by the thread that asks for a data check and the one that runs it;
// the same shape as an extraction's control.
struct DataCheckControl {
  // Stored bytes read so far, of Container::data_check_bytes(); only the
  // checking thread adds to it.
  std::atomic<uint64_t> bytes_checked{0};
  // Set by the asking thread, never cleared; the check stops within one
  // piece of a megabyte.
  std::atomic<bool> cancel_requested{false};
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

  // The data check: reads the stored data of the metadata and the payload
  // as a streaming reader meets it. Deflated data must inflate to exactly
  // its declared size and CRC-32 and end exactly at its stored size; stored
  // data with a data descriptor must hold no earlier `PK\7\8` followed by
  // the CRC-32 of the bytes before it. A fault is a Nonconformity; a cancel
  // through `control` (which may be null) is an Interrupted i/o error.
  Result<void> check_data(DataCheckControl* control);
  // How many stored bytes check_data reads: the whole of its progress.
  uint64_t data_check_bytes() const;

 private:
  friend Result<Container> open_container(File file, uint64_t metadata_limit);
  Container();
  // The opening up to the metadata member's bytes, shared with read_metadata.
  static Result<Container> open_through_metadata(File file, uint64_t metadata_limit);
  friend Result<MetadataDocument> read_metadata(File file, uint64_t metadata_limit);
  // The members check_data reads: the metadata, and the payload when one
  // is located, each when stored or deflated without a password.
  std::vector<size_t> data_check_members() const;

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
// The file's Verdict of its structure and metadata; only i/o failures are errors.
Result<Verdict> check_conformance(File file, uint64_t metadata_limit);
// The Verdict of the structure and then of the data (Container::check_data);
// i/o failures, and a cancel through `control` (may be null), are errors.
Result<Verdict> check_conformance_with_data(File file, uint64_t metadata_limit,
                                            DataCheckControl* control = nullptr);
// The Verdict for an opening's outcome, or the i/o failure passed on.
Result<Verdict> verdict_of(const Result<Container>& opened);

// Where a member of this name sits, by the rules a payload lookup applies.
Result<size_t> locate_payload(const std::vector<CentralEntry>& central, const MemberTable& members,
                              std::string_view payload_name);

}  // namespace tkfd
