// Every failure of the container library: an i/o failure, a Nonconformity
// (the file breaks the format) or a Limitation (this build or reader cannot
// judge it). Each renders as one complete sentence for the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tkfd {

// The kinds of i/o failure that callers tell apart.
enum class IoKind {
  Other,
  NotFound,
  PermissionDenied,
  AlreadyExists,
  Interrupted,
  UnexpectedEof,
  WriteZero,
  InvalidInput,
  IsADirectory,
  StorageFull,
  Unsupported,
};

class IoError {
 public:
  // An operating-system error: renders as its system text followed by
  // " (os error N)".
  static IoError from_errno(int code);
  // A failure of our own with its own text.
  static IoError custom(IoKind kind, std::string text);
  static IoError unexpected_eof() { return custom(IoKind::UnexpectedEof, "failed to fill whole buffer"); }
  static IoError write_zero() { return custom(IoKind::WriteZero, "failed to write whole buffer"); }
  // A file that is there but is not a regular file, named by its type:
  // "the file is a named pipe, not a regular file".
  static IoError not_a_regular_file(uint32_t st_mode);

  // The same error with the path that failed: "{} at path {}".
  IoError at_path(std::string_view path) const;
  // The same error wrapped in a context sentence "{context}{this}", keeping the kind.
  IoError with_prefix(std::string_view prefix) const;

  IoKind kind() const { return kind_; }
  int os_code() const { return os_code_; }  // 0 when not from the system
  const std::string& text() const { return text_; }

 private:
  IoKind kind_ = IoKind::Other;
  int os_code_ = 0;
  std::string text_;
};

// What a file of this type (the type bits of an st_mode) is called in
// sentences: "a named pipe", "a character device", ...
std::string file_type_phrase(uint32_t st_mode);

// Member kinds as derived from a member's Unix mode.
struct EntryKind {
  enum Type { RegularFile, Directory, Symlink, Other } type = RegularFile;
  uint32_t file_type = 0;  // bits 12..15 of the mode, meaningful for Other
  std::string phrase() const;
  bool operator==(const EntryKind&) const = default;
};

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
}  // namespace nonconformity

using Nonconformity = std::variant<
    nonconformity::NotZip, nonconformity::NoMetadataMember, nonconformity::MetadataNotUtf8,
    nonconformity::MetadataNotToml, nonconformity::MissingKey, nonconformity::NotAString,
    nonconformity::BadPayloadName, nonconformity::PayloadMissing, nonconformity::PayloadNotRegularFile,
    nonconformity::DuplicateMetadata, nonconformity::DuplicatePayload, nonconformity::NameTaken,
    nonconformity::CannotPack, nonconformity::WrittenValueDiffers, nonconformity::PayloadNotTable>;

namespace limitation {
struct VersionNotImplemented { std::string version; };
struct MethodNotCompiled { uint16_t method; };
struct Encrypted {};
struct CannotRead { std::string text; };
struct MetadataTooLarge { uint64_t limit; uint64_t declared; };
}  // namespace limitation

using Limitation = std::variant<limitation::VersionNotImplemented, limitation::MethodNotCompiled,
                                limitation::Encrypted, limitation::CannotRead, limitation::MetadataTooLarge>;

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

// The answer to "is this file a conformant container?".
namespace verdict {
struct Conformant {};
struct NotConformant { Nonconformity why; };
struct CannotEstablish { Limitation why; };
struct OtherVersion { std::string version; };
}  // namespace verdict

class Verdict {
 public:
  using Value = std::variant<verdict::Conformant, verdict::NotConformant, verdict::CannotEstablish,
                             verdict::OtherVersion>;
  Verdict(Value v) : v_(std::move(v)) {}
  static Verdict conformant() { return Verdict(verdict::Conformant{}); }

  bool is_conformant() const { return std::holds_alternative<verdict::Conformant>(v_); }
  const Value& value() const { return v_; }
  std::string text() const;

 private:
  Value v_;
};

// The one quoted form of values inside sentences: double quotes, escaped
// quote, backslash and control characters, \u{..} for what is not printable.
std::string quoted(std::string_view text);

// Valid UTF-8 as is; invalid sequences become U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace tkfd
