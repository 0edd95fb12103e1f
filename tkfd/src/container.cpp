#include "tkfd/container.hpp"

#include <algorithm>
#include <unistd.h>

#include "local_headers.hpp"
#include "tkfd/display_text.hpp"
#include "member_stream.hpp"
#include "unpacked_name.hpp"
#include "zip_bridge.hpp"
#include "zip_records.hpp"

namespace tkfd {

namespace {

// Reads a member's local header without decrypting or decompressing
// anything: libzip finds where the data starts when a raw source opens.
// Reading the first stored byte shows where that is, which libzip does not
// say otherwise; nothing when the member stores no bytes.
Result<std::optional<uint64_t>> locate_member_data(ZipArchive& archive, zip_uint64_t index) {
  zip_t* za = archive.get();
  zip_source_t* raw = zip_source_zip(za, za, index, ZIP_FL_COMPRESSED | ZIP_FL_ENCRYPTED, 0, 0);
  if (!raw) return convert_zip_error(zip_get_error(za));
  archive.watch_reads();
  // Opening the raw source is what makes libzip read the local header.
  if (zip_source_open(raw) != 0) {
    zip_error_t* e = zip_source_error(raw);
    // libzip says "invalid argument" when the data would lie outside the file.
    ContainerError error = zip_error_code_zip(e) == ZIP_ER_INVAL
                               ? ContainerError(nonconformity::NotZip{"a member's data lies outside the archive"})
                               : convert_zip_error(e);
    zip_source_free(raw);
    return error;
  }
  unsigned char first;
  const zip_int64_t n = zip_source_read(raw, &first, 1);
  Result<std::optional<uint64_t>> at =
      n > 0 ? Result<std::optional<uint64_t>>(archive.last_read_offset()) : std::optional<uint64_t>();
  if (n < 0) at = convert_zip_error(zip_source_error(raw));
  zip_source_close(raw);
  zip_source_free(raw);
  return at;
}

// Whether libzip's record of a member is the one the structure scan read:
// another name, size or checksum means it went by another central
// directory.
bool same_member(zip_t* archive, zip_uint64_t index, const CentralEntry& entry) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &st) != 0) return false;
  const std::string_view name = st.name ? st.name : "";
  return name == entry.name && st.comp_size == entry.compressed_size && st.size == entry.uncompressed_size &&
         st.crc == entry.crc32;
}

ContainerError two_readings() {
  return nonconformity::NotZip{
      "two readings of the archive's end records find different members, so ZIP tools would disagree about what it "
      "holds"};
}

Result<Member> read_member(zip_t* archive, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &st) != 0) return convert_zip_error(zip_get_error(archive));
  zip_uint8_t host = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) != 0) {
    return convert_zip_error(zip_get_error(archive));
  }
  Member m;
  m.name = st.name ? st.name : "";
  m.kind = entry_kind(attributes, host);
  m.size = st.size;
  if (st.comp_method != zip_record::kMethodStored && st.comp_method != zip_record::kMethodDeflate) {
    m.unsupported_method = static_cast<uint16_t>(st.comp_method);
  }
  m.encrypted = st.encryption_method != ZIP_EM_NONE;
  return m;
}

// libzip's record of every member, which must be the structure scan's.
Result<MemberTable> read_member_table(zip_t* za, const std::vector<CentralEntry>& central) {
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0 || static_cast<uint64_t>(count) != central.size()) return two_readings();
  MemberTable members;
  members.reserve(static_cast<size_t>(std::clamp<zip_int64_t>(count, 0, zip_record::kMaxReservedEntries)));
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    if (!same_member(za, index, central[static_cast<size_t>(i)])) return two_readings();
    TKFD_ASSIGN_OR_RETURN(Member member, read_member(za, index));
    members.push_back(std::move(member));
  }
  return members;
}

// Matching central entries: the first one's index and how many match. The
// index is the member's in libzip's table too, which read_member_table made
// sure of; a lookup by name there would find the first member with the
// same bytes, which need not be the one these rules chose.
struct Matches {
  std::optional<size_t> first;
  uint64_t count = 0;
};
Matches matching_entries(const std::vector<CentralEntry>& central, std::string_view name) {
  Matches m;
  for (size_t i = 0; i < central.size(); ++i) {
    if (name_matches(central[i], name)) {
      if (!m.first) m.first = i;
      ++m.count;
    }
  }
  return m;
}

Result<size_t> locate_metadata(const std::vector<CentralEntry>& central) {
  Matches m = matching_entries(central, kMetadataName);
  if (m.count == 0) return ContainerError(nonconformity::NoMetadataMember{});
  if (m.count > 1) return ContainerError(nonconformity::DuplicateMetadata{m.count});
  return *m.first;
}

// A name stored without the UTF-8 flag is spelled as code page 437 by some
// readers (Python's zipfile, libzip, us) and kept as bytes by others (unzip,
// bsdtar, 7z, Go), so with a byte above 127 tools unpack it under different
// names. unzip also spells a name from an MS-DOS or OS/2 system through the
// OEM code page, flag or not.
Result<void> refuse_names_spelled_apart(const std::vector<CentralEntry>& central) {
  for (const auto& e : central) {
    if (std::all_of(e.name.begin(), e.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      continue;
    }
    if (!e.utf8) return ContainerError(nonconformity::UnflaggedName{e.name});
    if (e.host == zip_record::kHostMsDos || e.host == zip_record::kHostOs2) {
      return ContainerError(nonconformity::DosSpelledName{e.name});
    }
  }
  return {};
}

// The metadata and the payload need no more than every mainstream reader
// unpacks: a "version needed" unzip takes, and only the general-purpose bits
// every reader takes. Python's zipfile raises on bits 5 and 6, and the
// others announce what no container needs (bit 13 masks the local header's
// values, which streaming readers then cannot use).
Result<void> refuse_unread_fields(const CentralEntry& entry) {
  if (entry.version_needed > zip_record::kMaxVersionUnzipped) {
    return ContainerError(nonconformity::NotZip{
        "member " + quoted(entry.name) + " needs version " + std::to_string(entry.version_needed / 10) + "." +
        std::to_string(entry.version_needed % 10) +
        " of the ZIP format to be unpacked, above 4.6, so unzip skips it; a container's metadata and payload need "
        "4.6 at most"});
  }
  const uint16_t unread = entry.flags & static_cast<uint16_t>(~zip_record::kReadFlags);
  if (unread == 0) return {};
  int bit = 0;
  while (!(unread & (1u << bit))) ++bit;
  return ContainerError(nonconformity::NotZip{
      "member " + quoted(entry.name) + " sets general-purpose flag bit " + std::to_string(bit) +
      ", which ZIP tools read differently or refuse; a container's metadata and payload use bits 0 to 3 and 11 "
      "only"});
}

Result<std::string> read_metadata_member(Container& c, uint64_t limit) {
  const Member& member = c.members()[c.metadata_index()];
  if (member.size > limit) return ContainerError(limitation::MetadataTooLarge{limit, member.size});
  // The limit, not the declared size, judges a member that runs on.
  TKFD_ASSIGN_OR_RETURN(MemberStream stream, c.open_member(c.metadata_index(), limit + 1));
  std::string bytes;
  char buffer[65536];
  // Never more than limit + 1 bytes, whatever the member really holds.
  while (bytes.size() <= limit) {
    const uint64_t room = limit + 1 - bytes.size();
    const auto want = static_cast<size_t>(std::min<uint64_t>(room, sizeof buffer));
    TKFD_ASSIGN_OR_RETURN(const size_t n, stream.read(buffer, want));
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  if (bytes.size() > limit) return ContainerError(limitation::MetadataTooLarge{limit, member.size});
  return bytes;
}

// libzip finds a member's data through its local header on its own; for the
// two members that are ever read, make sure it lands where the scan did.
Result<void> confirm_data_start(ZipArchive& archive, size_t index, const CentralEntry& entry) {
  TKFD_ASSIGN_OR_RETURN(const std::optional<uint64_t> data_at,
                        locate_member_data(archive, static_cast<zip_uint64_t>(index)));
  if (data_at && *data_at != entry.data_offset) return two_readings();
  return {};
}

// No other member may unpack onto the file of the metadata or the payload,
// nor into a folder of its name, and the two may not unpack onto each other.
// Names are compared as they unpack and as raw bytes, which tools that take
// names as bytes write.
Result<void> refuse_aliases(const std::vector<CentralEntry>& central, size_t metadata, std::optional<size_t> payload) {
  struct Target {
    size_t index;
    std::string file;
  };
  std::vector<Target> targets = {{metadata, unpacked_name(central[metadata])}};
  if (payload) {
    const std::string payload_file = unpacked_name(central[*payload]);
    if (payload_file == targets[0].file || central[*payload].name == central[metadata].name) {
      return ContainerError(nonconformity::SameFileOnceUnpacked{central[metadata].name, central[*payload].name});
    }
    targets.push_back({*payload, payload_file});
  }
  for (size_t i = 0; i < central.size(); ++i) {
    if (i == metadata || i == payload) continue;
    const std::string file = unpacked_name(central[i]);
    for (const Target& target : targets) {
      const std::string& target_name = central[target.index].name;
      if (file == target.file || central[i].name == target_name) {
        return ContainerError(nonconformity::SameFileOnceUnpacked{target_name, central[i].name});
      }
      if (file.size() > target.file.size() && file.starts_with(target.file) && file[target.file.size()] == '/') {
        return ContainerError(nonconformity::UnpacksInside{central[i].name, target_name});
      }
    }
  }
  return {};
}

}  // namespace

Container::Container() = default;
Container::Container(Container&&) noexcept = default;
Container& Container::operator=(Container&&) noexcept = default;
Container::~Container() = default;

std::optional<Limitation> Container::payload_limitation() const {
  if (!payload_index_) return limitation::VersionNotImplemented{version_};
  const Member& payload = members_[*payload_index_];
  if (payload.encrypted) return limitation::Encrypted{};
  if (payload.unsupported_method) return limitation::MethodNotCompiled{*payload.unsupported_method};
  return std::nullopt;
}

bool Container::payload_is_executable() const {
  if (!payload_index_) return false;
  const CentralEntry& e = central_[*payload_index_];
  return ((e.external_attributes >> zip_record::kUnixModeShift) & zip_record::kUnixExecuteBits) != 0;
}

Result<MemberStream> Container::open_payload() {
  if (!payload_index_) return ContainerError(limitation::VersionNotImplemented{version_});
  return open_member(*payload_index_);
}

Result<MemberStream> Container::open_member(size_t index, std::optional<uint64_t> bound) {
  const Member& m = members_[index];
  // Refused here so that the stream only ever meets stored and deflated
  // data that needs no password.
  if (m.encrypted) return ContainerError(limitation::Encrypted{});
  if (m.unsupported_method) return ContainerError(limitation::MethodNotCompiled{*m.unsupported_method});
  return open_member_stream(archive_->get(), index, m.size, bound.value_or(m.size));
}

Result<size_t> locate_payload(const std::vector<CentralEntry>& central, const MemberTable& members,
                              std::string_view name) {
  if (auto broken = check_payload_name(name)) return ContainerError(nonconformity::BadPayloadName{*broken});
  Matches m = matching_entries(central, name);
  if (m.count > 1) return ContainerError(nonconformity::DuplicatePayload{std::string(name), m.count});
  if (m.count == 0 || *m.first >= members.size()) return ContainerError(nonconformity::PayloadMissing{std::string(name)});
  const EntryKind& kind = members[*m.first].kind;
  if (kind.type != EntryKind::RegularFile) {
    return ContainerError(nonconformity::PayloadNotRegularFile{std::string(name), kind});
  }
  return *m.first;
}

// The checks of an opening up to the metadata member's bytes; open_container
// goes on from there. The order of the checks is the order of the verdict's
// sentences: a file that breaks several rules is told of the first.
Result<Container> Container::open_through_metadata(File file, uint64_t metadata_limit) {
  Container c;
  // 1. The end records and the central directory, read by our own rules.
  TKFD_ASSIGN_OR_RETURN(CentralDirectory directory, read_central_directory(file));
  // 2. Each local header and data descriptor repeats its central record,
  //    and the members tile the archive.
  TKFD_TRY(check_local_headers(file, directory.entries, directory.offset, directory.archive_length));
  c.central_ = std::move(directory.entries);
  // 3. Every name reads the same in every tool: stored as UTF-8 when it is
  //    not ASCII, by a system whose names unzip takes as they are.
  TKFD_TRY(refuse_names_spelled_apart(c.central_));
  // 4. libzip, which reads the members' data, finds the same members.
  TKFD_TRY(file.seek(0, SEEK_SET));
  TKFD_ASSIGN_OR_RETURN(c.archive_, ZipArchive::open(std::move(file)));
  TKFD_ASSIGN_OR_RETURN(c.members_, read_member_table(c.archive_->get(), c.central_));
  // 5. One metadata member, with flags every reader takes, whose data
  //    starts where the scan found it.
  TKFD_ASSIGN_OR_RETURN(c.metadata_index_, locate_metadata(c.central_));
  TKFD_TRY(refuse_unread_fields(c.central_[c.metadata_index_]));
  TKFD_TRY(confirm_data_start(*c.archive_, c.metadata_index_, c.central_[c.metadata_index_]));
  // 6. Its bytes, under the size limit.
  TKFD_ASSIGN_OR_RETURN(c.metadata_bytes_, read_metadata_member(c, metadata_limit));
  return c;
}

Result<Container> open_container(File file, uint64_t metadata_limit) {
  // 1-6. The structure and the metadata member's bytes.
  TKFD_ASSIGN_OR_RETURN(Container c, Container::open_through_metadata(std::move(file), metadata_limit));
  // 7. The metadata is a TOML document with the keys a container needs.
  TKFD_ASSIGN_OR_RETURN(ParsedMetadata parsed, parse_metadata(c.metadata_bytes_));
  c.document_ = std::move(parsed.document);
  c.version_ = std::move(parsed.version);
  c.payload_name_ = std::move(parsed.payload_file);
  // 8. Under the version this build implements, the one payload it names,
  //    with flags every reader takes.
  if (c.version_ == kImplementedVersion) {
    TKFD_ASSIGN_OR_RETURN(c.payload_index_, locate_payload(c.central_, c.members_, c.payload_name_));
    TKFD_TRY(refuse_unread_fields(c.central_[*c.payload_index_]));
  }
  // 9. No other member unpacks onto the metadata's or the payload's file,
  //    or into a folder of that name, and the two not onto each other.
  TKFD_TRY(refuse_aliases(c.central_, c.metadata_index_, c.payload_index_));
  // 10. The payload's data starts where the scan found it.
  if (c.payload_index_) {
    TKFD_TRY(confirm_data_start(*c.archive_, *c.payload_index_, c.central_[*c.payload_index_]));
  }
  return c;
}

Result<MetadataDocument> read_metadata(File file, uint64_t metadata_limit) {
  TKFD_ASSIGN_OR_RETURN(const Container opened, Container::open_through_metadata(std::move(file), metadata_limit));
  return parse_metadata_document(opened.metadata_bytes());
}

Result<Verdict> verdict_of(const Result<Container>& opened) {
  if (opened) {
    if (opened->declared_version() == kImplementedVersion) return Verdict::conformant();
    return Verdict(verdict::OtherVersion{opened->declared_version()});
  }
  const ContainerError& e = opened.error();
  if (const IoError* io = e.io()) return *io;
  if (const Nonconformity* n = e.nonconformity()) return Verdict(verdict::NotConformant{*n});
  return Verdict(verdict::CannotEstablish{*e.limitation()});
}

Result<Verdict> check_conformance(File file, uint64_t metadata_limit) {
  return verdict_of(open_container(std::move(file), metadata_limit));
}

}  // namespace tkfd
