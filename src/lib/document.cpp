/*
 * Reads a container into the values the window shows and judges later changes against them.
 * Opening runs metadata, verdict and payload description in that order, each from its own file
 * handle, so a file whose metadata cannot be read still gets a check result. The payload is
 * described only after a conformant verdict. The metadata's rendering at opening becomes the
 * baseline that edits are compared with. The last two functions look at the name of a file chosen
 * as a payload.
 */
#include "lib/document.hpp"

#include "tkfd/container.hpp"
#include "tkfd/display_text.hpp"
#include "tkfd/file.hpp"
#include "tkfd/origin_marks.hpp"
#include "tkfd/path_name.hpp"
#include "tomledit/utf8.hpp"

namespace tuckfold {

std::string check_line(const CheckResult& check) {
  if (auto* unreadable = std::get_if<Unreadable>(&check)) return "cannot be read: " + unreadable->text;
  return std::get<tkfd::Verdict>(check).text();
}

namespace {

std::optional<tkfd::MetadataDocument> read_metadata_of(const std::string& path,
                                                       std::optional<tkfd::FileIdentity>& identity) {
  auto file = tkfd::File::open_read(path);
  if (!file) return std::nullopt;
  // Taken from the handle that is then read, so the identity belongs to the file the metadata came
  // from even if the path is replaced meanwhile; it is kept when reading the metadata fails.
  if (auto read = tkfd::identify(*file)) identity = *read;
  auto document = tkfd::read_metadata(std::move(*file), tkfd::kAppMetadataLimit);
  if (!document) return std::nullopt;
  return std::move(*document);
}

CheckResult check_file(const std::string& path) {
  auto file = tkfd::File::open_read(path);
  if (!file) {
    // The bare system text: the opening failed before any check could say more.
    const tkfd::IoError* io = file.error().io();
    return Unreadable{io ? io->text() : file.error().message()};
  }
  auto verdict = tkfd::check_conformance(std::move(*file), tkfd::kAppMetadataLimit);
  if (!verdict) return Unreadable{verdict.error().message()};
  return std::move(*verdict);
}

}  // namespace

std::optional<PayloadDescription> describe_payload(const std::string& path, const OpensWithLookup& lookup) {
  auto file = tkfd::File::open_read(path);
  if (!file) return std::nullopt;
  auto container = tkfd::open_container(std::move(*file), tkfd::kAppMetadataLimit);
  if (!container || !container->payload_index()) return std::nullopt;
  const tkfd::Member& member = container->members()[*container->payload_index()];
  PayloadDescription description;
  description.name = container->payload_name();
  description.size = member.size;
  description.executable = container->payload_is_executable();
  description.stored_bytes = container->data_check_bytes();
  if (auto why = container->payload_limitation()) description.unreadable_reason = tkfd::message(*why);
  // The default lookup is an empty function, and calling one would throw.
  if (lookup) description.opens_with = lookup(description.name);
  return description;
}

Document open_document(const std::string& path, const OpensWithLookup& lookup) {
  Document document;
  document.path = path;
  document.metadata = read_metadata_of(path, document.identity);
  document.check = check_file(path);
  if (document.metadata) document.baseline = tkfd::render_metadata(*document.metadata);
  auto* verdict = std::get_if<tkfd::Verdict>(&document.check);
  if (verdict && verdict->is_conformant()) document.payload = describe_payload(path, lookup);
  document.origin_marked = tkfd::has_origin_marks(path);
  return document;
}

bool differs_from_baseline(const std::optional<std::string>& baseline, std::string_view text) {
  // A missing baseline counts as a change here, while is_edited answers false before asking.
  return !baseline || *baseline != text;
}

bool is_edited(const Document& document) {
  if (!document.metadata || !document.baseline) return false;
  return differs_from_baseline(document.baseline, tkfd::render_metadata(*document.metadata));
}

std::optional<std::string> stored_name_note(const std::string& path) {
  const auto on_disk = tkfd::last_component(path);
  if (!on_disk) return std::nullopt;
  const std::string stored = tkfd::stored_payload_name(*on_disk);
  // A name written as "e" plus a combining acute accent is stored with the single letter "é" and
  // gets the note; a plain ASCII name is the same in both forms and gets none.
  if (stored == *on_disk) return std::nullopt;
  // As `tkfd new` says it.
  return "The payload is stored as " + tkfd::quoted(stored) + ", the composed (NFC) form of its file name " +
         tkfd::quoted(*on_disk) + ".";
}

std::optional<std::string> check_replacement(const std::string& path) {
  // Without a last component the choice passes here; saving then refuses it
  // with the writer's own sentence.
  const auto component = tkfd::last_component(path);
  if (!component) return std::nullopt;
  const std::string& name = *component;
  // Tested first, because the message below pastes the name in as it is; this one passes the path
  // through lossy_utf8.
  if (!tomledit::is_valid_utf8(name)) {
    return tkfd::lossy_utf8(path) + " has a name that is not UTF-8, and payload.file is a TOML string";
  }
  if (auto broken = tkfd::check_payload_name(name)) return name + " cannot be a payload's name: " + broken->message();
  return std::nullopt;
}

}  // namespace tuckfold
