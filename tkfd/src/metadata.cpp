#include "tkfd/metadata.hpp"

#include <cstdio>

#include "text.hpp"

namespace tkfd {

namespace {

// The string at `key` of `table`: the text, or the failure for a missing key
// or a non-string item, reported under `path`.
Result<std::string> required_string(const tomledit::TableLike* table, std::string_view key, std::string_view path) {
  const tomledit::Item* item = table ? table->get(key) : nullptr;
  if (!item || item->is_none()) return ContainerError(nonconformity::MissingKey{std::string(path)});
  const tomledit::Value* value = item->as_value();
  const std::string* text = value ? value->as_string() : nullptr;
  if (!text) return ContainerError(nonconformity::NotAString{std::string(path)});
  return *text;
}

}  // namespace

Result<MetadataDocument> parse_metadata_document(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return ContainerError(nonconformity::MetadataNotUtf8{});
  auto parsed = MetadataDocument::parse(bytes);
  if (auto* error = std::get_if<tomledit::ParseError>(&parsed)) {
    return ContainerError(nonconformity::MetadataNotToml{error->message()});
  }
  return std::get<MetadataDocument>(std::move(parsed));
}

Result<ParsedMetadata> parse_metadata(std::string_view bytes) {
  TKFD_ASSIGN_OR_RETURN(MetadataDocument document, parse_metadata_document(bytes));
  const tomledit::Table& root = document.root();

  TKFD_ASSIGN_OR_RETURN(std::string version, required_string(&root, kVersionKey, kVersionKey));
  // A `payload` that is not a table has no `file`, whatever else it holds.
  TKFD_ASSIGN_OR_RETURN(std::string file, required_string(root.get_table_like("payload"), "file", kPayloadFileKey));

  return ParsedMetadata{std::move(document), std::move(version), std::move(file)};
}

std::optional<PayloadNameError> check_payload_name(std::string_view name) {
  using K = PayloadNameError;
  if (name.empty()) return K{K::Empty};
  if (name == "." || name == "..") return K{K::DotName};
  if (name.find('/') != std::string_view::npos) return K{K::Separator, U'/'};
  if (name.find('\\') != std::string_view::npos) return K{K::Separator, U'\\'};
  if (name.find(':') != std::string_view::npos) return K{K::Colon};
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return K{K::ControlCharacter, c};
  }
  if (name == kMetadataName) return K{K::MetadataName};
  return std::nullopt;
}

// Walks the path in a loop rather than by recursion, and deepens the tree by
// no more than the path's parts: a parsed document is at most
// tomledit::kMaxDepth levels deep, so copying and rendering it stay bounded.
Result<void> set_string(MetadataDocument& document, std::string_view dotted_path, std::string_view text) {
  tomledit::TableLike* table = &document.root();
  std::string_view rest = dotted_path;
  for (size_t dot; (dot = rest.find('.')) != std::string_view::npos; rest.remove_prefix(dot + 1)) {
    const std::string part(rest.substr(0, dot));
    if (!table->contains(part)) table->insert(part, tomledit::Table::new_table());
    tomledit::TableLike* next = table->get_table_like(part);
    if (!next) return ContainerError(nonconformity::PayloadNotTable{});
    table = next;
  }

  const std::string last(rest);
  tomledit::Item* item = table->get(last);
  tomledit::Value* value = item ? item->as_value() : nullptr;
  if (!value) {
    table->insert(last, tomledit::Value::string(std::string(text)));
    return {};
  }
  if (const std::string* current = value->as_string(); current && *current == text) return {};
  value->replace_keep_decor(tomledit::Value::string(std::string(text)));
  return {};
}

Result<std::string> with_payload_file(const MetadataDocument& document, std::string_view name) {
  MetadataDocument copy = document;
  TKFD_TRY(set_string(copy, kPayloadFileKey, name));
  return render_metadata(copy);
}

std::string render_metadata(const MetadataDocument& document) { return document.render(); }

}  // namespace tkfd
