// The one open container file as the application sees it: what was read
// from it when it was opened, and whether the metadata has been edited since.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tkfd/metadata.hpp"
#include "tkfd/staged.hpp"
#include "tkfd/verdict.hpp"

namespace tuckfold {

// The check itself could not run; the text says why.
struct Unreadable {
  std::string text;
};
using CheckResult = std::variant<tkfd::Verdict, Unreadable>;

// The line the window shows for a check result.
std::string check_line(const CheckResult& check);

struct PayloadDescription {
  std::string name;                              // payload.file
  std::optional<std::string> opens_with;         // the desktop application's name
  std::optional<std::string> unreadable_reason;  // why this build cannot read it
  uint64_t size = 0;                             // declared uncompressed size
  bool executable = false;
  uint64_t stored_bytes = 0;  // what the data check reads, metadata included
};

struct Document {
  std::optional<tkfd::MetadataDocument> metadata;  // the editor changes it in place
  std::string path;                                // exactly as supplied
  std::optional<std::string> baseline;             // the rendering when opened
  std::optional<PayloadDescription> payload;       // only for a conformant file
  CheckResult check = Unreadable{};
  bool origin_marked = false;
  // The file the metadata was read from, so that a save can tell whether
  // another program has replaced or rewritten it since.
  std::optional<tkfd::FileIdentity> identity;
};

// Finds the display name of the desktop application that opens a file of
// this name; the desktop lookup in production, a stand-in in tests.
using OpensWithLookup = std::function<std::optional<std::string>(std::string_view payload_name)>;

// Reads the file at `path` three times, independently: the metadata, the
// verdict and the payload description. Never fails; problems show up in the
// fields.
Document open_document(const std::string& path, const OpensWithLookup& lookup = {});
std::optional<PayloadDescription> describe_payload(const std::string& path, const OpensWithLookup& lookup = {});

// Whether the metadata renders differently from the text it had when opened.
bool is_edited(const Document& document);
// Whether `text` is a change from `baseline`: the one rule behind "edited"
// and behind saving a new metadata text.
bool differs_from_baseline(const std::optional<std::string>& baseline, std::string_view text);

// What to tell of a payload file whose name is stored in another form than
// it has on disk (its composed form); none when the two are the same.
std::optional<std::string> stored_name_note(const std::string& path);

// None when the file at `path` may become the payload, else why not.
std::optional<std::string> check_replacement(const std::string& path);

}  // namespace tuckfold
