#include "tkfd/error.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include <utf8proc.h>

#include "text.hpp"

namespace tkfd {

namespace {

constexpr std::string_view kMetadataName = "tuckfold.metadata.toml";

IoKind kind_of_errno(int code) {
  switch (code) {
    case ENOENT: return IoKind::NotFound;
    case EACCES:
    case EPERM: return IoKind::PermissionDenied;
    case EEXIST: return IoKind::AlreadyExists;
    case EINTR: return IoKind::Interrupted;
    case EISDIR: return IoKind::IsADirectory;
    case ENOSPC:
    case EDQUOT: return IoKind::StorageFull;
    case EINVAL: return IoKind::InvalidInput;
    case ENOTSUP: return IoKind::Unsupported;
    default: return IoKind::Other;
  }
}

bool is_printable(char32_t c) {
  if (c == U' ') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME: return false;
    default: return true;
  }
}

// A character as a literal between single quotes, with a backslash doubled.
std::string char_literal(char32_t c) {
  std::string out = "'";
  if (c == U'\\') out += "\\\\";
  else append_utf8(out, c);
  out += "'";
  return out;
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

IoError IoError::from_errno(int code) {
  IoError e;
  e.kind_ = kind_of_errno(code);
  e.os_code_ = code;
  e.text_ = std::string(strerrordesc_np(code) ? strerrordesc_np(code) : "Unknown error") + " (os error " +
            std::to_string(code) + ")";
  return e;
}

IoError IoError::custom(IoKind kind, std::string text) {
  IoError e;
  e.kind_ = kind;
  e.text_ = std::move(text);
  return e;
}

std::string file_type_phrase(uint32_t st_mode) {
  switch (st_mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a directory";
    case S_IFLNK: return "a symbolic link";
    case S_IFIFO: return "a named pipe";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    default: return "a file of an unknown type";
  }
}

IoError IoError::not_a_regular_file(uint32_t st_mode) {
  return custom(IoKind::InvalidInput, "the file is " + file_type_phrase(st_mode) + ", not a regular file");
}

IoError IoError::at_path(std::string_view path) const {
  IoError e = *this;
  e.text_ = text_ + " at path " + quoted(lossy_utf8(path));
  return e;
}

IoError IoError::with_prefix(std::string_view prefix) const {
  IoError e = *this;
  e.text_ = std::string(prefix) + text_;
  return e;
}

std::string EntryKind::phrase() const {
  switch (type) {
    case RegularFile: return "a regular file";
    case Directory: return "a directory entry";
    case Symlink: return "a symbolic link entry";
    case Other: break;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "an entry of type 0o%o", file_type);
  return buf;
}

std::string PayloadNameError::message() const {
  switch (kind) {
    case Empty: return "payload.file is empty (SPEC 2.3)";
    case DotName: return "payload.file is `.` or `..` (SPEC 2.3)";
    case Separator:
      return "payload.file contains " + char_literal(character) + ", so it is a path rather than a filename (SPEC 2.3)";
    case Colon: return "payload.file contains ':', which is read as rooting a path on some platforms (SPEC 2.3)";
    case ControlCharacter: {
      char buf[16];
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
            return lossy_utf8(e.path) + " cannot be packed under its own name: " + e.error.message();
          },
          [](const WrittenValueDiffers& e) {
            return "the metadata sets `" + e.key_path + "` to " + quoted(e.found) +
                   ", but this container is being written with " + quoted(e.written) + " (SPEC 2.2)";
          },
          [](const PayloadNotTable&) { return std::string("the metadata's `payload` is not a table (SPEC 2.2)"); },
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
            if (e.declared > e.limit)
              return "the metadata member declares " + std::to_string(e.declared) + " bytes, over this reader's limit of " +
                     std::to_string(e.limit) + " (SPEC 6)";
            return "the metadata member declares " + std::to_string(e.declared) +
                   " bytes and read past this reader's limit of " + std::to_string(e.limit) + " (SPEC 6)";
          },
      },
      l);
}

std::string ContainerError::message() const {
  if (auto* e = io()) return "i/o error: " + e->text();
  if (auto* n = nonconformity()) return tkfd::message(*n);
  return tkfd::message(*limitation());
}

std::string Verdict::text() const {
  return std::visit(Overloaded{
                        [](const verdict::Conformant&) { return std::string("conformant"); },
                        [](const verdict::NotConformant& v) { return "not conformant: " + message(v.why); },
                        [](const verdict::CannotEstablish& v) {
                          return "conformance cannot be established: " + message(v.why);
                        },
                        [](const verdict::OtherVersion& v) {
                          return "declares tuckfold_version " + quoted(v.version) +
                                 ", which this build does not implement, so it says nothing about conformance";
                        },
                    },
                    v_);
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for_each_code_point(text, [&](char32_t c) {
    switch (c) {
      case U'"': out += "\\\""; return;
      case U'\\': out += "\\\\"; return;
      case U'\t': out += "\\t"; return;
      case U'\r': out += "\\r"; return;
      case U'\n': out += "\\n"; return;
      case U'\0': out += "\\0"; return;
      default: break;
    }
    if (is_printable(c)) {
      append_utf8(out, c);
    } else {
      char buf[24];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    }
  });
  out += '"';
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for_each_code_point(bytes, [&](char32_t c) { append_utf8(out, c); });
  return out;
}

}  // namespace tkfd
