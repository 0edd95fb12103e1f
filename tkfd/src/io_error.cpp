/*
 * Builds I/O errors that pair a kind with a readable sentence. An errno gives both and is kept
 * beside them; custom errors bring their own. Adding a path or prefix changes only the text of a
 * copy.
 */
#include "tkfd/io_error.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "tkfd/display_text.hpp"

namespace tkfd {

namespace {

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
    // The number survives in os_code_ and in the text from_errno builds.
    default: return IoKind::Other;
  }
}

}  // namespace

IoError IoError::from_errno(int code) {
  IoError e;
  e.kind_ = kind_of_errno(code);
  e.os_code_ = code;
  // strerrordesc_np gives null for an unknown code and is never translated; ENOENT reads "No such
  // file or directory (os error 2)".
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
  // The mask drops the permission bits; the type is one value, not separate flags, so it is
  // compared whole.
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
  // Repeated calls stack, the latest prefix first.
  e.text_ = std::string(prefix) + text_;
  return e;
}

}  // namespace tkfd
