// Every failure of the container library: an i/o failure, a Nonconformity
// (the file breaks the format) or a Limitation (this build or reader cannot
// judge it). Each renders as one complete sentence for the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "tkfd/entry_kind.hpp"
#include "tkfd/io_error.hpp"

namespace tkfd {

// A broken payload naming rule, in the order the rules are applied.
struct PayloadNameError {
  enum Kind { Empty, DotName, Separator, Colon, ControlCharacter, MetadataName, NotUtf8 } kind = Empty;
  char32_t character = 0;  // the separator or control character, where one is reported
  std::string message() const;
  bool operator==(const PayloadNameError&) const = default;
};

namespace nonconformity {
struct NotZip { std::string text; };
struct NoMetadataMember {};
struct MetadataNotUtf8 {};
struct MetadataNotToml { std::string parser_text; };
struct MissingKey { std::string key_path; };
struct NotAString { std::string key_path; };
struct BadPayloadName { PayloadNameError error; };
struct PayloadMissing { std::string name; };
struct PayloadNotRegularFile { std::string name; EntryKind kind; };
struct DuplicateMetadata { uint64_t count; };
struct DuplicatePayload { std::string name; uint64_t count; };
struct NameTaken { std::string name; };
struct CannotPack { std::string path; PayloadNameError error; };
struct WrittenValueDiffers { std::string key_path; std::string found; std::string written; };
struct PayloadNotTable {};
// Two members whose names differ but that extractors write to one file.
struct SameFileOnceUnpacked { std::string member; std::string other; };
// A non-ASCII name stored without the UTF-8 flag, which tools spell
// differently; `member` holds its raw bytes.
struct UnflaggedName { std::string member; };
// A non-ASCII name recorded by an MS-DOS or OS/2 system, which unzip spells
// through the OEM code page even when it is flagged UTF-8; raw bytes.
struct DosSpelledName { std::string member; };
// A member that unpacks into a folder named like the payload or metadata file.
struct UnpacksInside { std::string member; std::string other; };
}  // namespace nonconformity

using Nonconformity = std::variant<
    nonconformity::NotZip, nonconformity::NoMetadataMember, nonconformity::MetadataNotUtf8,
    nonconformity::MetadataNotToml, nonconformity::MissingKey, nonconformity::NotAString,
    nonconformity::BadPayloadName, nonconformity::PayloadMissing, nonconformity::PayloadNotRegularFile,
    nonconformity::DuplicateMetadata, nonconformity::DuplicatePayload, nonconformity::NameTaken,
    nonconformity::CannotPack, nonconformity::WrittenValueDiffers, nonconformity::PayloadNotTable,
    nonconformity::SameFileOnceUnpacked, nonconformity::UnflaggedName, nonconformity::DosSpelledName,
    nonconformity::UnpacksInside>;

namespace limitation {
struct VersionNotImplemented { std::string version; };
struct MethodNotCompiled { uint16_t method; };
struct Encrypted {};
struct CannotRead { std::string text; };
struct MetadataTooLarge { uint64_t limit; uint64_t declared; };
struct TooManyMembers { uint64_t limit; uint64_t declared; };
}  // namespace limitation

using Limitation = std::variant<limitation::VersionNotImplemented, limitation::MethodNotCompiled,
                                limitation::Encrypted, limitation::CannotRead, limitation::MetadataTooLarge,
                                limitation::TooManyMembers>;

std::string message(const Nonconformity& n);
std::string message(const Limitation& l);

class ContainerError {
 public:
  ContainerError(IoError e) : v_(std::move(e)) {}
  ContainerError(Nonconformity n) : v_(std::move(n)) {}
  ContainerError(Limitation l) : v_(std::move(l)) {}
  template <class T>
    requires std::is_constructible_v<Nonconformity, T> && (!std::is_same_v<std::decay_t<T>, Nonconformity>)
  ContainerError(T n) : v_(Nonconformity(std::move(n))) {}
  template <class T>
    requires std::is_constructible_v<Limitation, T> && (!std::is_constructible_v<Nonconformity, T>) &&
             (!std::is_same_v<std::decay_t<T>, Limitation>)
  ContainerError(T l) : v_(Limitation(std::move(l))) {}

  const IoError* io() const { return std::get_if<IoError>(&v_); }
  const Nonconformity* nonconformity() const { return std::get_if<Nonconformity>(&v_); }
  const Limitation* limitation() const { return std::get_if<Limitation>(&v_); }

  // The sentence shown to the user.
  std::string message() const;

 private:
  std::variant<IoError, Nonconformity, Limitation> v_;
};

}  // namespace tkfd
