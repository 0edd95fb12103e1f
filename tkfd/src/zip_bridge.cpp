/*
 * Opens a File as a read-only libzip archive and turns libzip's errors into ContainerErrors. Reads
 * pass from libzip through a watching source to a source over the file's descriptor, so the
 * archive object has to keep the file open until libzip has let go. Failures while opening go
 * through the same conversion that other callers use.
 */
#include "zip_bridge.hpp"

#include "zip_sources.hpp"
#include "zip_watch_source.hpp"

namespace tkfd {

namespace {

// zip_error_strerror wants an error it may modify and keeps the text inside it, so this works on a
// copy and takes the string out before zip_error_fini frees it.
std::string error_text(const zip_error_t* error) {
  zip_error_t copy;
  zip_error_init_with_code(&copy, zip_error_code_zip(error));
  std::string text = zip_error_strerror(&copy);
  zip_error_fini(&copy);
  return text;
}

}  // namespace

void ZipArchive::watch_reads() { watch_->start(); }

std::optional<uint64_t> ZipArchive::last_read_offset() const { return watch_->last_read(); }

ContainerError convert_zip_error(const zip_error_t* error, std::optional<uint16_t> method) {
  const int code = zip_error_code_zip(error);
  // A system error number says more than libzip's category, so it wins: a failed read carrying EIO
  // becomes the IoError for EIO. With a number of 0 the switch decides.
  if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
    return IoError::from_errno(zip_error_code_system(error));
  }
  switch (code) {
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS: return nonconformity::NotZip{error_text(error)};
    case ZIP_ER_NOENT: return nonconformity::NotZip{"a member named in the central directory is not there"};
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return limitation::Encrypted{};
    case ZIP_ER_COMPNOTSUPP:
      if (method) return limitation::MethodNotCompiled{*method};
      return limitation::CannotRead{error_text(error)};
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_OPNOTSUPP: return limitation::CannotRead{error_text(error)};
    case ZIP_ER_EOF: return IoError::unexpected_eof();
    case ZIP_ER_CRC: return IoError::custom(IoKind::Other, "the member's checksum does not match its content");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return IoError::custom(IoKind::Other, "the member's compressed data is corrupt");
    case ZIP_ER_MEMORY: return IoError::custom(IoKind::Other, "out of memory");
    default: return IoError::custom(IoKind::Other, error_text(error));
  }
}

Result<std::unique_ptr<ZipArchive>> ZipArchive::open(File file) {
  std::unique_ptr<ZipArchive> archive(new ZipArchive());
  // The file moves in first, because the source below works on the descriptor of the stored file.
  archive->file_ = std::move(file);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* file_source = file_read_source(archive->file_.fd(), &error);
  if (!file_source) {
    ContainerError e = convert_zip_error(&error);
    zip_error_fini(&error);
    return e;
  }
  zip_source_t* source = read_watching_source(file_source, &archive->watch_, &error);
  if (!source) {
    ContainerError e = convert_zip_error(&error);
    zip_error_fini(&error);
    return e;
  }
  archive->archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive->archive_) {
    // libzip takes over the source only when opening succeeds; after a failure it is still ours to
    // free.
    zip_source_free(source);
    ContainerError e = convert_zip_error(&error);
    zip_error_fini(&error);
    return e;
  }
  zip_error_fini(&error);
  return archive;
}

ZipArchive::~ZipArchive() {
  // Discarding writes nothing. It runs before file_ is destroyed, so the descriptor is still there
  // while libzip closes its sources.
  if (archive_) zip_discard(archive_);
}

}  // namespace tkfd

