// An i/o failure: its kind, the system's error number where there is one,
// and its text as shown to the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace tkfd
