/*
 * Words errors as sentences for people. A ContainerError hands its nonconformity or limitation to
 * the matching overload, which visits the variant with one lambda for each alternative, and words
 * an I/O error itself. Member names and metadata values go through `quoted`, so that quotes, line
 * breaks or invisible characters in them appear as escapes and cannot disturb the sentence around
 * them. Some messages nest: a packing failure ends with the text of the payload name error that
 * caused it.
 */
#include "tkfd/error.hpp"

#include <cstdio>
#include <string>

#include "overloaded.hpp"
#include "text.hpp"
#include "tkfd/display_text.hpp"
#include "tkfd/metadata.hpp"

namespace tkfd {

namespace {

// A character as a literal between single quotes, with a backslash doubled.
std::string char_literal(char32_t c) {
  std::string out = "'";
  // The backslash is the one character escaped here; a slash comes out as '/' and a backslash as
  // '\\'.
  if (c == U'\\') out += "\\\\";
  else append_utf8(out, c);
  out += "'";
  return out;
}

}  // namespace

// `character` is read for Separator and ControlCharacter only; the other kinds ignore it. A `kind`
// that matches no case leaves the switch and gives an empty string.
std::string PayloadNameError::message() const {
  switch (kind) {
    case Empty: return "payload.file is empty (SPEC 2.3)";
    case DotName: return "payload.file is `.` or `..` (SPEC 2.3)";
    case Separator:
      return "payload.file contains " + char_literal(character) + ", so it is a path rather than a filename (SPEC 2.3)";
    case Colon: return "payload.file contains ':', which is read as rooting a path on some platforms (SPEC 2.3)";
    case ControlCharacter: {
      char buf[16];
      // A control character has nothing to draw, so its code is shown instead: a bell, code 7,
      // appears as U+0007.
      std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(character));
      return std::string("payload.file contains ") + buf + ", a control character (SPEC 2.3)";
    }
    case MetadataName:
      return "payload.file is " + quoted(kMetadataName) + ", which names the metadata member (SPEC 2.3)";
    case NotUtf8: return "the name is not UTF-8, and payload.file is a TOML string (SPEC 2.2)";
  }
  return {};
}

std::string message(const Nonconformity& n) {
  using namespace nonconformity;
  // std::visit needs a lambda for every alternative, so a new kind of nonconformity does not
  // compile until it has its wording here. The lambdas must also share one return type, which is
  // why those made of a lone literal wrap it in std::string.
  return std::visit(
      Overloaded{
          [](const NotZip& e) { return "not a readable ZIP archive: " + e.text; },
          [](const NoMetadataMember&) { return "no member named " + quoted(kMetadataName) + " (SPEC 2.1)"; },
          [](const MetadataNotUtf8&) { return quoted(kMetadataName) + " is not UTF-8 (SPEC 2.2)"; },
          [](const MetadataNotToml& e) {
            return quoted(kMetadataName) + " is not a valid TOML document (SPEC 2.2): " + e.parser_text;
          },
          [](const MissingKey& e) { return "the metadata has no `" + e.key_path + "` key (SPEC 2.2)"; },
          [](const NotAString& e) { return "the metadata's `" + e.key_path + "` is not a string (SPEC 2.2)"; },
          [](const BadPayloadName& e) { return e.error.message(); },
          [](const PayloadMissing& e) {
            return "payload.file names " + quoted(e.name) + ", which the archive does not contain (SPEC 2.1)";
          },
          [](const PayloadNotRegularFile& e) {
            // `phrase` brings its own article, so a directory reads as "is a directory entry
            // rather than a regular file entry", and an unusual Unix type 2 as "an entry of type
            // 0o2".
            return "the payload member " + quoted(e.name) + " is " + e.kind.phrase() +
                   " rather than a regular file entry (SPEC 2.3)";
          },
          [](const DuplicateMetadata& e) {
            return std::to_string(e.count) + " members are named " + quoted(kMetadataName) +
                   "; a container has exactly one (SPEC 2.1)";
          },
          [](const DuplicatePayload& e) {
            return std::to_string(e.count) + " members are named " + quoted(e.name) +
                   "; a container has exactly one payload (SPEC 2.1)";
          },
          [](const NameTaken& e) {
            return "the container already has a member named " + quoted(e.name) +
                   ", so writing the payload under that name would leave it with two (SPEC 2.1)";
          },
          [](const CannotPack& e) {
            // The path is shown escaped but without quotes, and the nested message supplies the
            // reason, for instance that the name contains a colon.
            return shown_path(e.path) + " cannot be packed under its own name: " + e.error.message();
          },
          [](const WrittenValueDiffers& e) {
            return "the metadata sets `" + e.key_path + "` to " + quoted(e.found) +
                   ", but this container is being written with " + quoted(e.written) + " (SPEC 2.2)";
          },
          [](const PayloadNotTable&) { return std::string("the metadata's `payload` is not a table (SPEC 2.2)"); },
          [](const SameFileOnceUnpacked& e) {
            return "members " + quoted(e.member) + " and " + quoted(e.other) +
                   " unpack to the same file, so ZIP tools would leave one in place of the other (SPEC 2.1)";
          },
          [](const UnflaggedName& e) {
            // Spelled as we read such a name, through code page 437.
            std::string cp437;
            // The bytes are taken as unsigned so that those from 0x80 up stay positive when looked
            // up. Byte 0x82, for example, is é in code page 437 and joins the string as two UTF-8
            // bytes.
            for (const unsigned char b : e.member) append_utf8(cp437, cp437_character(b));
            return "member " + quoted(cp437) +
                   " has a name that is not ASCII, stored without the UTF-8 flag, so ZIP tools disagree on its "
                   "spelling; make the container with `tkfd new` or another writer that sets the flag";
          },
          [](const DosSpelledName& e) {
            return "member " + quoted(lossy_utf8(e.member)) +
                   " has a name that is not ASCII, recorded by an MS-DOS or OS/2 system, which unzip spells through "
                   "the OEM code page whatever its UTF-8 flag says, so ZIP tools disagree on its spelling; make the "
                   "container with `tkfd new` or another writer that records a Unix system";
          },
          [](const UnpacksInside& e) {
            return "member " + quoted(e.member) + " unpacks into a folder named like " + quoted(e.other) +
                   ", so ZIP tools would leave a folder where that file belongs";
          },
      },
      n);
}

std::string message(const Limitation& l) {
  using namespace limitation;
  return std::visit(
      Overloaded{
          [](const VersionNotImplemented& e) {
            return "tuckfold_version " + quoted(e.version) + " is not one this build implements (SPEC 3)";
          },
          [](const MethodNotCompiled& e) {
            return "compression method " + std::to_string(e.method) + " is not compiled into this build (SPEC 2.5)";
          },
          [](const Encrypted&) { return std::string("the member is encrypted (SPEC 2.5)"); },
          [](const CannotRead& e) { return "this build cannot read the archive: " + e.text; },
          [](const MetadataTooLarge& e) {
            // Two cases share this error. A declared size over the limit is reported as such; one
            // at or under it means the data itself ran past the limit, so with a limit of 1000 a
            // member declaring 100 bytes gets the second wording.
            if (e.declared > e.limit)
              return "the metadata member declares " + std::to_string(e.declared) + " bytes, over this reader's limit of " +
                     std::to_string(e.limit) + " (SPEC 6)";
            return "the metadata member declares " + std::to_string(e.declared) +
                   " bytes and read past this reader's limit of " + std::to_string(e.limit) + " (SPEC 6)";
          },
          [](const TooManyMembers& e) {
            return "the archive declares " + std::to_string(e.declared) + " members, over this reader's limit of " +
                   std::to_string(e.limit) + " (SPEC 6)";
          },
      },
      l);
}

std::string ContainerError::message() const {
  if (auto* e = io()) return "i/o error: " + e->text();
  // The `tkfd::` is needed: inside this method a plain `message` finds the member function and
  // hides the free overloads.
  if (auto* n = nonconformity()) return tkfd::message(*n);
  // Reached once the other two cases are ruled out; the pointer is not tested, so an error must
  // hold one of the three.
  return tkfd::message(*limitation());
}

}  // namespace tkfd
