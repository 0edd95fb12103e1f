#include "tkfd/writer.hpp"

#include <fcntl.h>
#include <vector>

#include "parallel_deflate.hpp"
#include "text.hpp"
#include "tkfd/container.hpp"
#include "tkfd/path_name.hpp"
#include "zip_bridge.hpp"
#include "zip_records.hpp"
#include "zip_sources.hpp"

namespace tkfd {

namespace {

// How the writer stores the members it writes itself.
constexpr zip_int32_t kDeflateLevel = 6;
// The libdeflate level of the data the writer deflates itself (new metadata
// and new payloads), chosen by save_bench's measurements.
constexpr int kDataDeflateLevel = kDefaultDeflateLevel;
constexpr zip_uint16_t kDosDate1980 = 0x0021;
constexpr zip_uint16_t kDosTimeMidnight = 0x0000;

Result<void> zip_call(zip_t* za, int status) {
  if (status != 0) return convert_zip_error(zip_get_error(za));
  return {};
}

// Gives a member the writer's own settings.
Result<void> apply_stored_settings(zip_t* za, zip_uint64_t index) {
  TKFD_TRY(zip_call(za, zip_set_file_compression(za, index, ZIP_CM_DEFLATE, kDeflateLevel)));
  TKFD_TRY(zip_call(za, zip_file_set_dostime(za, index, kDosTimeMidnight, kDosDate1980, 0)));
  TKFD_TRY(zip_call(za, zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX,
                                                                 zip_record::kUnixRegularFileMode << zip_record::kUnixModeShift)));
  TKFD_TRY(zip_call(za, zip_file_set_encryption(za, index, ZIP_EM_NONE, nullptr)));
  TKFD_TRY(zip_call(za, zip_file_set_comment(za, index, nullptr, 0, 0)));
  zip_file_extra_field_delete(za, index, ZIP_EXTRA_FIELD_ALL, ZIP_FL_CENTRAL | ZIP_FL_LOCAL);
  return {};
}

// Replaces a member's data by the source `make` creates, with the writer's
// own settings.
template <class MakeSource>
Result<void> store_member(zip_t* za, zip_uint64_t index, MakeSource make) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = make(&error);
  Result<void> stored;
  if (!source) {
    stored = convert_zip_error(&error);
  } else if (zip_file_replace(za, index, source, 0) != 0) {
    stored = convert_zip_error(zip_get_error(za));
    zip_source_free(source);
  }
  zip_error_fini(&error);
  if (!stored) return stored;
  return apply_stored_settings(za, index);
}

// Adds a member named `name` (UTF-8) holding what `make` creates, with the
// writer's own settings.
template <class MakeSource>
Result<void> add_member(zip_t* za, const std::string& name, MakeSource make) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = make(&error);
  Result<void> added;
  zip_int64_t index = -1;
  if (!source) {
    added = convert_zip_error(&error);
  } else if ((index = zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8)) < 0) {
    added = convert_zip_error(zip_get_error(za));
    zip_source_free(source);
  }
  zip_error_fini(&error);
  if (!added) return added;
  return apply_stored_settings(za, static_cast<zip_uint64_t>(index));
}

// The libzip archive that writes: reads the source, writes the output.
class RewriteArchive {
 public:
  ~RewriteArchive() {
    if (za_) zip_discard(za_);
  }
  // An empty `source` makes a new archive, so the output can be read as it.
  Result<void> open(File& source, File& output, PayloadProgress on_written = {}) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = rewrite_source(source.fd(), output.fd(), &error, std::move(on_written));
    if (src) {
      za_ = zip_open_from_source(src, 0, &error);
      if (!za_) zip_source_free(src);
    }
    Result<void> result;
    if (!za_) result = convert_zip_error(&error);
    zip_error_fini(&error);
    return result;
  }
  // Writes everything; the archive is gone afterwards, whatever happened.
  Result<void> close() {
    if (zip_close(za_) == 0) {
      za_ = nullptr;
      return {};
    }
    return convert_zip_error(zip_get_error(za_));
  }
  zip_t* get() const { return za_; }

 private:
  zip_t* za_ = nullptr;
};

}  // namespace

Result<PayloadReplacement> replacement_from_path(const std::string& path) {
  using nonconformity::CannotPack;
  auto name = last_component(path);
  if (!name) return ContainerError(CannotPack{path, {PayloadNameError::Empty}});
  if (!is_valid_utf8(*name)) return ContainerError(CannotPack{path, {PayloadNameError::NotUtf8}});
  if (auto broken = check_payload_name(*name)) return ContainerError(CannotPack{path, *broken});
  TKFD_ASSIGN_OR_RETURN(File file, File::open_read(path));
  return PayloadReplacement{stored_payload_name(*name), std::move(file), {}};
}

Result<void> write_container(File& source, const MetadataChange& change, std::optional<PayloadReplacement> replacement,
                             File& output, PayloadProgress on_written) {
  TKFD_ASSIGN_OR_RETURN(Container c, open_container(source.borrow(), kWriterMetadataLimit));
  if (!c.payload_index()) return ContainerError(limitation::VersionNotImplemented{c.declared_version()});

  if (replacement) {
    if (auto broken = check_payload_name(replacement->name)) {
      return ContainerError(nonconformity::BadPayloadName{*broken});
    }
    uint64_t taken = 0;
    for (const auto& e : c.central_entries()) taken += name_matches(e, replacement->name) ? 1 : 0;
    const uint64_t allowed = replacement->name == c.payload_name() ? 1 : 0;
    if (taken > allowed) return ContainerError(nonconformity::NameTaken{replacement->name});
  }

  std::optional<std::string> new_text;
  if (auto* text = std::get_if<metadata_change::Text>(&change)) {
    new_text = text->text;
  } else if (auto* doc = std::get_if<metadata_change::Document>(&change)) {
    if (replacement) {
      TKFD_ASSIGN_OR_RETURN(new_text, with_payload_file(doc->document, replacement->name));
    } else {
      new_text = render_metadata(doc->document);
    }
  } else if (replacement && replacement->name != c.payload_name()) {
    TKFD_ASSIGN_OR_RETURN(new_text, with_payload_file(c.metadata_document(), replacement->name));
  }

  // What is written is read back under the application's limit: a longer
  // metadata text is refused now, before the payload is written for nothing.
  const uint64_t metadata_size = new_text ? new_text->size() : c.metadata_bytes().size();
  if (metadata_size > kAppMetadataLimit) {
    return ContainerError(limitation::MetadataTooLarge{kAppMetadataLimit, metadata_size});
  }

  if (new_text) {
    TKFD_ASSIGN_OR_RETURN(const ParsedMetadata parsed, parse_metadata(*new_text));
    if (parsed.version != kImplementedVersion) {
      return ContainerError(nonconformity::WrittenValueDiffers{std::string(kVersionKey), parsed.version,
                                                              std::string(kImplementedVersion)});
    }
    if (replacement && parsed.payload_file != replacement->name) {
      return ContainerError(nonconformity::WrittenValueDiffers{std::string(kPayloadFileKey), parsed.payload_file,
                                                              replacement->name});
    }
    // The new text must still name a payload the archive holds.
    if (!replacement) TKFD_TRY(locate_payload(c.central_entries(), c.members(), parsed.payload_file));
  }

  RewriteArchive out;
  TKFD_TRY(out.open(source, output, std::move(on_written)));
  zip_t* za = out.get();
  const auto metadata_index = static_cast<zip_uint64_t>(c.metadata_index());
  const auto payload_index = static_cast<zip_uint64_t>(*c.payload_index());

  if (new_text) {
    // The text outlives the archive: zip_close below reads it.
    TKFD_TRY(store_member(za, metadata_index, [&](zip_error_t* e) {
      return deflating_source(*new_text, kDataDeflateLevel, e);
    }));
  }
  if (replacement) {
    TKFD_TRY(store_member(za, payload_index, [&](zip_error_t* e) {
      return deflating_source(replacement->content, kDataDeflateLevel, e, replacement->on_read);
    }));
    if (c.members()[payload_index].name != replacement->name) {
      // libzip takes a name that only decodes to the old one (code page 437)
      // for no change at all; a passing name makes the new bytes stick.
      std::string passing = "\x01tuckfold-renaming";
      while (zip_name_locate(za, passing.c_str(), ZIP_FL_ENC_RAW) >= 0) passing += '~';
      TKFD_TRY(zip_call(za, zip_file_rename(za, payload_index, passing.c_str(), ZIP_FL_ENC_RAW)));
      TKFD_TRY(zip_call(za, zip_file_rename(za, payload_index, replacement->name.c_str(), ZIP_FL_ENC_UTF_8)));
    }
  }
  TKFD_TRY(zip_call(za, zip_set_archive_comment(za, nullptr, 0)));
  if (!new_text && !replacement) {
    // libzip writes nothing when nothing changed; touching a member's time
    // with its own value makes it copy every member.
    zip_stat_t st;
    zip_stat_init(&st);
    TKFD_TRY(zip_call(za, zip_stat_index(za, metadata_index, 0, &st)));
    TKFD_TRY(zip_call(za, zip_file_set_mtime(za, metadata_index, st.mtime, 0)));
  }
  return out.close();
}

Result<void> write_new_container(std::string_view metadata_text, PayloadReplacement payload, File& output) {
  if (auto broken = check_payload_name(payload.name)) return ContainerError(nonconformity::BadPayloadName{*broken});
  TKFD_ASSIGN_OR_RETURN(const ParsedMetadata parsed, parse_metadata(metadata_text));
  if (parsed.version != kImplementedVersion) {
    return ContainerError(nonconformity::WrittenValueDiffers{std::string(kVersionKey), parsed.version,
                                                            std::string(kImplementedVersion)});
  }
  if (parsed.payload_file != payload.name) {
    return ContainerError(
        nonconformity::WrittenValueDiffers{std::string(kPayloadFileKey), parsed.payload_file, payload.name});
  }

  // The output is still empty, so it also serves as the empty archive that
  // the new one is built from.
  RewriteArchive out;
  TKFD_TRY(out.open(output, output));
  zip_t* za = out.get();
  TKFD_TRY(add_member(za, std::string(kMetadataName), [&](zip_error_t* e) {
    return deflating_source(metadata_text, kDataDeflateLevel, e);
  }));
  TKFD_TRY(add_member(za, payload.name, [&](zip_error_t* e) {
    return deflating_source(payload.content, kDataDeflateLevel, e, payload.on_read);
  }));
  return out.close();
}

}  // namespace tkfd
